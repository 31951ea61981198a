# help_in_man PROGRAM MANPAGE: prints each piece of PROGRAM --help (a paragraph, an option, an
# option's description, a continued line) that does not stand word for word in the rendered
# manual page; returns the number of pieces missing (0: the page says what --help says).
help_in_man() {
  local program=$1 man=$2 page piece missing=0
  page=$(groff -man -Tascii -P-cbou "$man" 2> /dev/null | tr -s ' \n' '  ')
  while IFS= read -r piece; do
    [ -z "$piece" ] && continue
    if [[ "$page" != *"$piece"* ]]; then
      echo "not in the manual page: $piece"
      missing=$((missing + 1))
    fi
  done < <("$program" --help | awk '
    function out() { if (chunk != "") print chunk; chunk = "" }
    function add(t) { gsub(/^ +| +$/, "", t); chunk = chunk == "" ? t : chunk " " t }
    /^Usage:|^       [a-z]/ { out(); next }
    /^$/ { out(); next }
    /^   +[^ -]/ { out(); add($0); out(); next }
    /^  ( |-)/ {
      out()
      if (match($0, /[^ ]  +[^ ]/)) { add(substr($0, 1, RSTART)); out(); add(substr($0, RSTART + 1)) }
      else { add($0) }
      out()
      next
    }
    { add($0) }
    END { out() }')
  return "$missing"
}
