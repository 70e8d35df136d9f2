"""The video of demo.sh --render, end to end: the render script makes it from
the off-screen renderer's frames, ffmpeg reads it back.

- two renders of the same frames give identical frames (framemd5);
- the video holds exactly the frames asked for, at the rate asked for, at
  1024 x 768, and its first frame is black;
- a render that starts at a later frame gives the same frames from there;
- over the reveal (frames 0 to 1,000) the lit area grows.

Runs inside the test session (a private X display and one wineserver)."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))
from e2e_support import Failure, count_lit  # noqa: E402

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


def rendered_frames(renderer, start, count):
    """Frames start to start + count - 1 of the playback, straight from the
    renderer."""
    frames = subprocess.run(
        ["wine", renderer, "--start", str(start), "--frames", str(count)],
        check=True, capture_output=True, timeout=300).stdout
    if len(frames) != count * RENDERED_FRAME_BYTES:
        raise Failure(f"frames from {start}: {len(frames)} bytes, not "
                      f"{count * RENDERED_FRAME_BYTES}")
    return frames


def check_start(args):
    """A render that starts at frame K gives the frames a render from frame 0
    gives from K on: passing over frames draws nothing and changes nothing."""
    whole = rendered_frames(args.renderer, 0, 43)
    if whole[40 * RENDERED_FRAME_BYTES:] != rendered_frames(args.renderer, 40, 3):
        raise Failure("frames 40 to 42 differ when the render starts at 40")


def check_reveal(args):
    """Over the reveal, the lit area of every 200th frame (0 to 1,000) is
    larger than the one before; frame 0 is black."""
    sampled = list(range(0, 1001, 200))
    # A pixel is lit when a colour channel of its BGRA bytes is above 8.
    areas = [count_lit(rendered_frames(args.renderer, k, 1), 4, 8)
             for k in sampled]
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
        check_start(args)
        check_reveal(args)
    except (Failure, subprocess.CalledProcessError,
            subprocess.TimeoutExpired) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    print("the render is frame-exact, repeatable and reveals the cluster")
    return 0


if __name__ == "__main__":
    sys.exit(main())
