# Sourced by the figures scripts. make_vault FOLDER writes ten notes of a few lines each, as a
# user keeps them.
make_vault() {
  local v="$1" words=(plan call review draft meeting groceries book idea report budget garden trip)
  mkdir -p "$v"
  for i in $(seq 0 9); do
    {
      printf -- '---\nid: n%05d\n---\n%s %s %d\n' "$i" "${words[i]}" "${words[(i + 3) % 12]}" "$i"
      for l in 1 2 3 4; do printf -- '- [ ] %s %s %s\n' "${words[(i + l) % 12]}" "${words[(i + 2 * l) % 12]}" "${words[l]}"; done
    } >"$v/n$(printf %05d "$i").md"
  done
}

# wait_windows PATTERN COUNT: waits (at most 60 s) until that many visible windows bear a name
# matching the pattern; fails otherwise.
wait_windows() {  # name pattern, count
  for _ in $(seq 1 300); do
    if [ "$(xdotool search --onlyvisible --name "$1" 2>/dev/null | wc -l)" -ge "$2" ]; then return 0; fi
    sleep 0.2
  done
  return 1
}
