# Reads what windows_helper.exe reports (report.h): one "key=value" line per
# fact, each value escaped so that it stays on its line. Sourced by the
# scripts that run the helper.

# The values of KEY in the report file FILE, oldest first, one a line,
# unescaped. Only whole lines count: the helper may be writing the last one.
# usage: helper_reports FILE KEY
helper_reports() {
  local line
  tr -d '\r' <"$1" | while IFS= read -r line; do
    if [[ "$line" == "$2="* ]]; then printf '%b\n' "${line#*=}"; fi
  done
  return 0
}
