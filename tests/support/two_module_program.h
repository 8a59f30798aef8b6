// The object file the loader's and the evaluator's tests load (written by
// cldgen from the description below).
#pragma once
#include <string>

namespace fixture {

// A C file (main.c, twice in the .file chain) and an assembler module with a
// named block.  Sections 1 and 2 lead; the program's own start at 3.  The C
// object gi has an aux entry; main's .ef aux entry holds ef_count as the
// function's line count.
inline std::string two_module_program(const char *ef_count = "3")
{
    std::string text = R"(
optional 0 0 20 4 0 0x100 0 0x100 0 0x10 2 0x10f 0 0x13 2
section .txt 0 0
data 0x0c0100 0
section .dat 1 0
section .txt 0 0x100
data 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16
section .dat 2 0x10
data 5 6 7 8
section .txt 0 0x200
data 0 0 0 0 0 0 0 0
section .txt 0 0x300
data 0 0 0 0 0 0 0 0
line 3 #main 0 0
line 3 0x102 0 1
line 3 0x105 0 2
line 3 0x10a 0 4
line 5 0x200 0 5
line 5 0x204 0 7
line 5 0x206 0 9
line 6 0x300 0 20
line 6 0x305 0 22
sym f1:.file 103 #f2 0 -2 0
fileaux main.c 1
sym .scn 202 0 0 3 0
sym .scn 202 0 0 4 0
sym gi:Fgi 2 0x10 2 4 4
aux 0 0 0 2 1 1 1 0
sym Fcounter_long 2 0x11 2 4 4
sym x 210 0x104 0 3 0
sym main:Fmain 2 0x100 0 3 0x24
aux 0 16 &3:0 0 #f2 0 0 0
sym .bf 101 0x102 0 3 0
aux 0 0 10
sym .bb 100 0x102 0 3 0
sym Fx 1 1 0 -1 4
sym .eb 100 0x10f 0 3 0
sym .ef 101 0x10f 0 3 0
aux 0 0 EFCOUNT
sym .endfn -1 0x10f 0 3 0
sym f2:.file 103 #f3 0 -2 0
fileaux asmmod.asm 1
sym .scn 202 0 0 5 0
sym start 210 0x200 0 5 0
sym loop 214 0x204 0 5 0
sym x 213 0x206 0 5 0
sym bs:.bs 201 $mod2 0 6 0
sym .scn 202 0 0 6 0
sym x 213 0x305 0 6 0
sym loop 214 0x302 0 6 0
sym .es 201 0 0 6 0
sym f3:.file 103 0 0 -2 0
fileaux main.c 1
sym !sfx 211 0x207 0 5 0
sym cn 2 0x7 1 -1 5
sym cq 2 0x8 1 -1 0
)";
    const std::string mark = "EFCOUNT";
    text.replace(text.find(mark), mark.size(), ef_count);
    return text;
}

}  // namespace fixture
