# What the demo's recording (record_demo.sh) and its render
# (render_playback.sh) share in making their files; sourced by both.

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
