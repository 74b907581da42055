#!/bin/sh
# Seeds for journal_read_fuzz: framed journals (see the target's first byte) of Adds, a Delete,
# a Tags change and a Move, on an empty base and on one with clips, whole, cut and with a byte changed.
set -e
corpus=$1
zeros10='\000\000\000\000\000\000\000\000\000\000'
# An Add of four 8-bit mono frames at 11025 Hz to the first event, and a Delete of its first clip.
add='\002\017\000\000\010\000\021\053\000\000\004\000\000\000\001\002\003\004'
delete='\003\005\000\000\000\000\000\000'
{ printf '\001'; printf "$zeros10"; printf "$add"; printf "$delete"; printf "$add"
  printf '\004\200\005'; head -c 1408 /dev/zero; } >"$corpus/add_delete_tags"
{ printf '\003\002\000\000\000\000\000\000\000\001\000'; printf "$delete"; printf "$add"; } \
  >"$corpus/on_base"
# Adds, a Delete undone (the clip added again and moved back to its place), on a base with a clip.
move='\006\011\000\000\002\000\000\000\000\000\000\000'
{ printf '\003\001\000\000\000\000\000\000\000\000\000'; printf "$add"; printf "$add"; printf "$delete"
  printf "$add"; printf "$move"; } >"$corpus/undo_move"
{ printf '\005'; printf "$zeros10"; printf "$add"; printf "$add"; printf '\060\000'; } \
  >"$corpus/cut"
{ printf '\011'; printf "$zeros10"; printf "$add"; printf "$add"; printf '\040\000\000\001'; } \
  >"$corpus/changed_byte"
