#!/usr/bin/env bash
# Writes the seed corpora of the fuzz harnesses again with the project's own
# writers: object files by cldgen from seeds/*.txt, memory images and load
# files by kmrcon's save command on the simulated board, adapter replies by
# the packet-client harness against the simulated adapter, and the text seeds.
#   tests/fuzz/make_seeds.sh BUILD_DIR FUZZ_BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:?usage: make_seeds.sh BUILD_DIR FUZZ_BUILD_DIR}" && pwd)
fuzz_build=$(cd "${2:?usage: make_seeds.sh BUILD_DIR FUZZ_BUILD_DIR}" && pwd)
out=$here/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$out"/{coff_fuzz,coff_board_fuzz,image_fuzz,lod_load_fuzz,stream_fuzz,asm_fuzz,eval_fuzz,cmdline_fuzz,vlp_client_fuzz,simpk_fuzz,state_fuzz,cexpr_fuzz}

for desc in "$here"/seeds/*.txt; do
    "$build/cldgen" "$desc" "$out/coff_fuzz/$(basename "$desc" .txt).cld"
    cp "$out/coff_fuzz/$(basename "$desc" .txt).cld" "$out/coff_board_fuzz/"
done

# A small program, saved as an image and as load files.
(cd "$work" && "$build/kmrcon" >/dev/null <<'LINES'
asm p:$100 move #$12,a
asm p:$101 add #1,a
asm p:$102 move a,x:$10
asm p:$103 debug
change x:$10 $123456
change y:$20 $abcdef
save p:$100..$103 x:$10..$13 prog.cld
save p:$100..$103 l:$0..$1 prog.lod
save y:$20..$22 data.lod
quit
LINES
)
cp "$work/prog.cld" "$out/image_fuzz/prog.cld"
cp "$work/prog.lod" "$out/lod_load_fuzz/prog.lod"
cp "$work/data.lod" "$out/lod_load_fuzz/data.lod"
printf '_BLOCKDATA x 10 20 5\n_DATA l 0 1 2 3 4\n_COMMENT skipped\n_END 100\n' >"$out/lod_load_fuzz/records.lod"

# Device-state files: a fresh session, and one with memory, display tags,
# breakpoints of each kind, streams and a redirection.
(cd "$work" && printf '1 2 (3 4)#2 5\n' >in.io && "$build/kmrcon" >/dev/null <<'LINES'
save s plain -o
asm p:$100 move #$12,a
change x:$4000 $123456
change r0 $42
display x:$0..$7
radix d
break al p:$100
break cc p:$101 t(r0==5) 3 i1
break r xa x:$10 and w x:$20
break eof #1 2 s
input #1 p:$300 in.io
output #2 p:$301 outs -o
redirect stdout o1 -o
watch r0
watch x:$10
save s busy -o
quit
LINES
)
cp "$work/plain.ekm" "$work/busy.ekm" "$out/state_fuzz/"
# A C program stopped in g, called by main, with C watches: the file keeps
# the program's sections and software stack, and the watches' trees.
cp "$here/seeds/cexpr_program.cld" "$work/cprog.cld"
(cd "$work" && "$build/kmrcon" >/dev/null <<'LINES'
load cprog.cld
break p:$18b
go
wait b
break off
watch {t + lvl}
watch h {rp->pos.y + garr[2] * 2}
save s cprog -o
quit
LINES
)
cp "$work/cprog.ekm" "$out/state_fuzz/"
printf '711\n[Halvern 78400 DSP Debugger: Version 1.00]\n[source_path]\n0\n^\n[profiler]\n(null)\n[numdevices]\n1\n[devindex devtype]\n1 -1\n[viewdev]\n 0\n' \
    >"$out/state_fuzz/frame.ekm"

# Stream files: byte 0 is the radix (3 hexadecimal, 1 decimal, 2 float; +128
# for a two-word space).
printf '\0031 2 (3 4)#2 5 ; comment\n7 # 3\n' >"$out/stream_fuzz/groups.io"
printf '\001`10 $ff %%101 -5 ((1)#2 2)#2 t 9' >"$out/stream_fuzz/prefixes.io"
printf '\0020.5 -0.25 (1))' >"$out/stream_fuzz/float.io"
printf '\203$123456789ab -1 (4 5)' >"$out/stream_fuzz/long.io"

# Assembler lines: two bytes of address, then the line.
for line in 'move #$12,a' 'move x:(r0)+,x0 y:(r4)+,y0' 'add #1,a' 'jmp start' 'do #10,$120' \
            'movep x:$ffffe0,y:(r1)' 'mac x0,y0,a x:(r0)+n0,x1' 'bset #3,x:$ffffe4' 'debug'; do
    name=$(printf '%s' "$line" | tr -c 'a-z0-9' '_' | cut -c1-24)
    { printf '\001\000'; printf '%s' "$line"; } >"$out/asm_fuzz/$name"
done

# Expressions: byte 0 picks the entry and format.
i=0
for text in '1+2*3' '$ff<<4|%101' '0.5' '-0.25*2' 'x:$10' 'p:$100+3' 'a' 'r0+n0' '(1<2)&&(3!=4)' '`10/3' \
            'l:$20' '>$123' '<<$10' '@3' 'main'; do
    printf "\\$(printf '%03o' $((i % 32)))%s" "$text" >"$out/eval_fuzz/expr$i"
    i=$((i + 1))
done

# The C program the C expression harness loads (a seed of the board's
# object-file harness too), and its expressions: every braced text of the C
# tests, byte 0 varying the scope (bits 0-1), the radix (bits 3-5) and the
# watch path (bit 6), always evaluating (bit 2).
"$build/cldgen" "$here/../fixtures/cdb_two_files.txt" "$here/seeds/cexpr_program.cld"
cp "$here/seeds/cexpr_program.cld" "$out/coff_board_fuzz/c-program.cld"
rm -f "$out"/cexpr_fuzz/*
i=0
while IFS= read -r quoted; do
    mode=$(( 4 | (i % 4) | (((i / 4) % 8) << 3) | (((i / 32) % 2) << 6) ))
    { printf "\\$(printf '%03o' "$mode")"; printf '%b' "${quoted:1:${#quoted}-2}"; } >"$out/cexpr_fuzz/c$i"
    i=$((i + 1))
done < <(grep -oh '"{[^"]*}"' "$here"/../cdb_*_test.cpp "$here"/../watch_cmd_test.cpp | sort -u)

# Command lines.
printf 'asm p:$100 move #$12,a\nasm p:$101 add #1,a\nasm p:$102 debug\ndisplay on pc a x:$0..$7\nbreak p:$101\ngo $100\nstep\nwait b\n' \
    >"$out/cmdline_fuzz/session"
printf 'change x:$10 $123456\ndisplay x:$10..$14\ncopy x:$10..$14 y:$0\nevaluate x:$10+1\nradix x:$10 d\n' \
    >"$out/cmdline_fuzz/data"
printf 'b al p:$10\nb #3 al p:$30 x\nb\nb #3 off\nb off\nwatch x:$10\nhelp go\nhost\n' >"$out/cmdline_fuzz/breaks"
printf 'output #1 p:$5 out -o\ninput #1 p:$6 in\nsave p:0..$10 s.lod\nload s\nstreams\ndevice\nquit\n' \
    >"$out/cmdline_fuzz/files"

# Adapter replies as the simulated adapter gives them...
KMR_FUZZ_RECORD="$out/vlp_client_fuzz/simulated" "$fuzz_build/tests/fuzz/vlp_client_fuzz"

# ...and the requests that made them, for the packet engine.
mv "$out/vlp_client_fuzz/simulated.requests" "$out/simpk_fuzz/client"
echo "seeds written to $out"
