# What the demo's recording (record_demo.sh), its render (render_playback.sh)
# and the render's benchmark share in making their files; sourced by each.

# The renderer's frames (playback_renderer.exe writes them on its standard
# output: raw BGRA, 1024 x 768, top row first) and the encoder they go
# through. The render and its benchmark both use it, so that the benchmark
# measures the very encoder the render runs.
rendered_frame_size=1024x768

# Sets `encoder` to the ffmpeg command that encodes the renderer's frames,
# read from INPUT (a file, a pipe, or - for standard input) at FPS frames per
# second, up to its output: the caller adds the output's options and file.
# usage: set_encoder FPS INPUT
set_encoder() {
  encoder=(ffmpeg -nostdin -hide_banner -loglevel error -y
    -f rawvideo -pixel_format bgra -video_size "$rendered_frame_size"
    -framerate "$1" -i "$2"
    -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p)
}

# The GIF: scaled down to gif_width px wide, in gif_colours colours.
gif_width=360
gif_colours=48

# The ffmpeg filter that makes the GIF's frames at the given frame rate: one
# palette of gif_colours for the whole GIF, made from all its frames, used
# without dithering.
gif_filter() {
  echo "fps=$1,scale=$gif_width:-2:flags=lanczos,split[a][b];[a]palettegen=max_colors=${gif_colours}[p];[b][p]paletteuse=dither=none"
}

# The number of frames a video file holds, counted by decoding it; 0 when it
# is missing, empty or unreadable.
frame_count() {
  if [ -s "$1" ]; then
    ffprobe -v error -count_frames -select_streams v:0 \
      -show_entries stream=nb_read_frames -of csv=p=0 "$1" 2>/dev/null || echo 0
  else
    echo 0
  fi
}

# A file's size, as du -h gives it.
size() { du -h -- "$1" | cut -f1; }
