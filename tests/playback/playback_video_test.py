"""The video of demo.sh --render, end to end: the render script makes it from
the off-screen renderer's frames, ffmpeg reads it back.

- two renders of the same frames give identical frames (framemd5);
- the video holds exactly the frames asked for, at the rate asked for, at
  1024 x 768, and its first frame is black;
- over the reveal (frames 0 to 1,000) the lit area grows.

Runs inside the test session (a private X display and one wineserver)."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import Failure  # noqa: E402

WIDTH, HEIGHT = 1024, 768
RENDERED_FRAME_BYTES = WIDTH * HEIGHT * 4  # the renderer's BGRA frames
DECODED_FRAME_BYTES = WIDTH * HEIGHT * 3   # a video frame decoded to RGB


def render(script, renderer, frames, fps, output):
    subprocess.run(["bash", script, renderer, str(frames), str(fps), output],
                   check=True, timeout=600, stdout=subprocess.DEVNULL)


def probe(video):
    fields = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=nb_read_frames,width,height,r_frame_rate",
         "-of", "default=noprint_wrappers=1", video],
        check=True, capture_output=True, text=True, timeout=120).stdout
    return dict(line.split("=", 1) for line in fields.split())


def frame_hashes(video):
    lines = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-i", video, "-f", "framemd5", "-"],
        check=True, capture_output=True, text=True, timeout=300).stdout
    return [line.split(",")[-1].strip() for line in lines.splitlines()
            if line and not line.startswith("#")]


def first_frame_brightest(video):
    raw = subprocess.run(
        ["ffmpeg", "-nostdin", "-v", "error", "-i", video, "-frames:v", "1",
         "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        check=True, capture_output=True, timeout=120).stdout
    if len(raw) != DECODED_FRAME_BYTES:
        raise Failure(f"first frame: {len(raw)} bytes, not {DECODED_FRAME_BYTES}")
    return max(raw)


def check_video(args, work):
    frames, fps = 48, 24
    videos = [os.path.join(work, name) for name in ("first", "second")]
    for video in videos:
        render(args.render_script, args.renderer, frames, fps, video)
    info = probe(videos[0] + ".mp4")
    expected = {"width": str(WIDTH), "height": str(HEIGHT),
                "r_frame_rate": f"{fps}/1", "nb_read_frames": str(frames)}
    if info != expected:
        raise Failure(f"video: {info}, expected {expected}")
    first, second = (frame_hashes(video + ".mp4") for video in videos)
    if len(first) != frames or first != second:
        differing = [k for k, (a, b) in enumerate(zip(first, second)) if a != b]
        raise Failure(f"two renders of {frames} frames: {len(first)} and "
                      f"{len(second)} frames, differing at {differing[:10]}")
    brightest = first_frame_brightest(videos[0] + ".mp4")
    if brightest > 2:
        raise Failure(f"frame 1 is not black: a channel reads {brightest}")
    if not os.path.getsize(videos[0] + ".gif"):
        raise Failure("no GIF was made")


def lit_pixels(frame, threshold=8):
    view = memoryview(frame)
    return sum(1 for pixel in range(0, RENDERED_FRAME_BYTES, 4)
               if max(view[pixel], view[pixel + 1], view[pixel + 2]) > threshold)


def check_reveal(args):
    """Frames 0 to 1,000 straight from the renderer: the lit area of every
    200th frame is larger than the one before."""
    sampled = list(range(0, 1001, 200))
    renderer = subprocess.Popen(["wine", args.renderer, "--frames", "1001"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    areas = []
    try:
        for k in range(1001):
            frame = renderer.stdout.read(RENDERED_FRAME_BYTES)
            if len(frame) != RENDERED_FRAME_BYTES:
                raise Failure(f"the renderer stopped at frame {k}")
            if k in sampled:
                areas.append(lit_pixels(frame))
    finally:
        renderer.stdout.close()
        renderer.wait(timeout=60)
    if areas[0] != 0 or any(b <= a for a, b in zip(areas, areas[1:])):
        raise Failure("lit pixels at frames " +
                      ", ".join(f"{k}: {a}" for k, a in zip(sampled, areas)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--render-script", required=True)
    parser.add_argument("--renderer", required=True)
    args = parser.parse_args()
    try:
        with tempfile.TemporaryDirectory() as work:
            check_video(args, work)
        check_reveal(args)
    except (Failure, subprocess.CalledProcessError,
            subprocess.TimeoutExpired) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    print("the render is frame-exact, repeatable and reveals the cluster")
    return 0


if __name__ == "__main__":
    sys.exit(main())
