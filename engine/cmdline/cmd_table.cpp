// The engine's command records: keywords, texts and dispatch properties.
// Help layout: title; blank; syntax lines indented; blank; examples, each an
// example command in braces followed by indented explanation lines.
#include "engine/cmdline/cmd_table.h"
#include "engine/session/engine_install.h"

#include <cstring>

#include "engine/cmdline/cmd_commands.h"
#include "base/reset.h"

// Header line shared by every help text, placed between the syntax block and the examples.
#define EX_HEAD "  {----------- Examples -----------}"

// ---------------------------------------------------------------- asm
static const char *const asm_syntax[] = {
    "{A}SM [dev_num] [{B}(byte wide)] [(beginning at) addr] [assembler_mnemonic]", nullptr};
// Like every help array, this holds a title, a blank line, the syntax lines indented two spaces, a
// blank line, EX_HEAD and the examples, ended by nullptr. Braces around a keyword's leading
// letters mark the abbreviation kept in the record, here "a". The record's device kind is 1, so
// "dv2" in the last example is one device, which parse_line cuts from the line before asm's
// matcher sees it.
static const char *const asm_help[] = {
    "{----------- ASM: Single Line Assembler ----------}", "",
    "  {A}SM [dev_num] [{B}(byte wide)] [(beginning at) addr] [assembler_mnemonic]", "", EX_HEAD, "",
    "  {asm p:$50 move #$10,x0}", "  Assemble one instruction into program memory at $50.", "",
    "  {asm p:$100}", "  Start the interactive assembler at p:$100. Typing replaces the shown",
    "  instruction; Enter assembles it (unchanged, it moves on); ^N and ^U step",
    "  to the next and previous address; Esc ends it.", "",
    "  {asm dv2 nop}", "  Assemble a nop at the pc of device 2.", nullptr};

// ---------------------------------------------------------------- break
static const char *const break_syntax[] = {
    "{B}REAK [dev_list] [#bn[,bn,...]] [{OFF}/{E}(enable)/{D}(disable)]",
    "{B}REAK [dev_list] [#bn] {EOF} [#fn] [{t(}expression{)} [count] [break_action]",
    "{B}REAK [dev_list] [#bn] [access] [hwbp_type] addr[_block] [{t(}expression{)} [count] [break_action]",
    "{B}REAK [dev_list] [#bn] swbp_type addr [{t(}expression{)} [count] [break_action]",
    "  [break_action] = [{H}(halt)/{In}(increment CNTn)/{N}(note)/{S}(show)/{X} [command]]", nullptr};
// The five syntax lines repeat break_syntax shifted two spaces, and the break_action line moves to
// four spaces. The operator table, the EOF note and the action table sit between the syntax and
// the examples. Device kind 2 means a dev_list is read by arg_device_list. "#1,3" is the comma
// form that arg_break_number_list reads, one slot per number.
static const char *const break_help[] = {
    "{----------- BREAK: Set, Modify, or Clear Breakpoint -----------}", "",
    "  {B}REAK [dev_list] [#bn[,bn,...]] [{OFF}/{E}(enable)/{D}(disable)]",
    "  {B}REAK [dev_list] [#bn] {EOF} [#fn] [{t(}expression{)} [count] [break_action]",
    "  {B}REAK [dev_list] [#bn] [access] [hwbp_type] addr[_block] [{t(}expression{)} [count] [break_action]",
    "  {B}REAK [dev_list] [#bn] swbp_type addr [{t(}expression{)} [count] [break_action]",
    "    [break_action] = [{H}(halt)/{In}(increment CNTn)/{N}(note)/{S}(show)/{X} [command]]", "",
    "  {Breakpoint expression operators}",
    "    <    less than                 +    addition",
    "    <=   less than or equal        -    subtraction",
    "    ==   equal                     /    division",
    "    >=   greater than or equal     &&   logical and",
    "    >    greater than              ||   logical or",
    "    !=   not equal                 !    logical negate",
    "    &    bitwise and               |    bitwise or",
    "    ~    one's complement          ^    bitwise exclusive or",
    "    <<   shift left                >>   shift right", "",
    "  {EOF} breaks when input stream #fn reaches the end of its file.", "",
    "  A software breakpoint goes on an instruction's first word: where the",
    "  program's symbols show the address inside a two-word instruction, it is",
    "  refused; a hardware one there fires only on a fetch of that word.", "",
    "  {Breakpoint actions}",
    "    {H}    halt execution (the default)",
    "    {In}   increment counter CNTn (n = 1 to 4) and continue",
    "    {N}    note: show the breakpoint expression and continue",
    "    {S}    show the display set and continue",
    "    {X}    execute the command that follows", "", EX_HEAD, "",
    "  {break al p:$40}", "  Break whenever the instruction at p:$40 executes.", "",
    "  {break #2 w xa x:$10..$1f t(x0==$5) 3 n}",
    "  Note every third write into x:$10..$1f while x0 equals 5.", "",
    "  {break eof #1}", "  Halt when input stream 1 reaches the end of its file.", "",
    "  {break #1,3 off}", "  Remove breakpoints 1 and 3.", nullptr};

// ---------------------------------------------------------------- vchange
static const char *const vchange_syntax[] = {
    "{VC}HANGE [dev_list] [{FLAG}/{XPTR}/{YPTR}/addr[_block] [expression]]...", nullptr};
// "vch" matches no name or abbreviation and reaches vchange in the prefix pass, since three
// letters are at least as many as the two of "vc".
static const char *const vchange_help[] = {
    "  {------ VCHANGE: Change Vexlink Flag or Memory Value ------", "",
    "  {VC}HANGE [dev_list] [{FLAG}/{XPTR}/{YPTR}/addr[_block] [expression]]...", "", EX_HEAD, "",
    "  {vchange xptr $20}", "  Set the Vexlink's x pointer to $20.", "",
    "  {vchange y:$0..$f 0}", "  Clear sixteen words of Vexlink y memory.", "",
    "  {vchange}", "  Prompt for the flag, the pointers and memory words one by one.", nullptr};

// ---------------------------------------------------------------- vdisplay
static const char *const vdisplay_syntax[] = {"{VD}ISPLAY [dev_list] {FLAG}/{XPTR}/{YPTR}/addr_block...",
                                              nullptr};
// In "p:$0#`16" the count after "#" uses the backquote that copy's help explains, so 16 is read as
// decimal whatever the input radix.
static const char *const vdisplay_help[] = {
    "  {------- VDISPLAY: Display Vexlink Memory -------", "",
    "  {VD}ISPLAY [dev_list] {FLAG}/{XPTR}/{YPTR}/addr_block...", "", EX_HEAD, "",
    "  {vdisplay flag xptr yptr}", "  Show the Vexlink flag and both pointers.", "",
    "  {vdisplay p:$0#`16}", "  Show sixteen words of Vexlink program memory.", nullptr};

// ---------------------------------------------------------------- vforce
static const char *const vforce_syntax[] = {
    "{VF}ORCE [dev_list] {R}(reset)/{B}(break)/{D}(debug mode)/{U}(user mode)", nullptr};
// Device kind 2: in "vf dv0,1 r", dv0,1 is cut and the matcher runs on devices 0 and 1 in turn.
static const char *const vforce_help[] = {
    "  {------- VFORCE: Assert Reset or Break on a Vexlink -------", "",
    "  {VF}ORCE [dev_list] {R}(reset)/{B}(break)/{D}(debug mode)/{U}(user mode)", "", EX_HEAD, "",
    "  {vforce r}", "  Reconnect to the Vexlink.", "",
    "  {vforce d}", "  Reset the adapter and reconnect with the device in debug mode.", nullptr};

// ---------------------------------------------------------------- vgo
static const char *const vgo_syntax[] = {"{VG}O [dev_list] [(from) location]", nullptr};
// The optional start location follows any device list.
static const char *const vgo_help[] = {
    "  {------- VGO: Execute Vexlink Qrix sequence -------", "",
    "  {VG}O [dev_list] [(from) location]", "", EX_HEAD, "",
    "  {vgo}", "  Run the loaded Qrix sequence from the current y pointer.", "",
    "  {vgo y:$40}", "  Run the sequence starting at Vexlink y:$40.", nullptr};

// ---------------------------------------------------------------- vload
static const char *const vload_syntax[] = {"{VL}OAD [dev_list] file", nullptr};
// "vl" is also the prefix that arg_vl_number reads. parse_line looks up only token 1 as a command,
// so "vl" there means vload and elsewhere a vl number.
static const char *const vload_help[] = {
    "  {------- VLOAD: Load Vexlink Qrix sequence -------", "", "  {VL}OAD [dev_list] file", "",
    EX_HEAD, "", "  {vload seq.lod}", "  Load the sequence in seq.lod into Vexlink memory.", nullptr};

// ---------------------------------------------------------------- vsave
static const char *const vsave_syntax[] = {"{VS}AVE [dev_num] addr_block file [{-A}/{-O}/{-C}]", nullptr};
// Device kind 1: only one device, matching dev_num in the syntax.
static const char *const vsave_help[] = {
    "  {------- VSAVE: Save Vexlink Memory To A File -------", "",
    "  {VS}AVE [dev_num] addr_block file [{-A}/{-O}/{-C}]", "", EX_HEAD, "",
    "  {vsave y:$0..$7f seq.lod -o}", "  Write Vexlink y:$0 to y:$7f to seq.lod, overwriting it.", nullptr};

// ---------------------------------------------------------------- vstep
static const char *const vstep_syntax[] = {"{VST}EP [dev_list] [count]", nullptr};
// "vs" is vsave's abbreviation, so vstep needs "vst". "vste" misses both exact passes and is a
// prefix of vstep only.
static const char *const vstep_help[] = {
    "  {------- VSTEP: Single Step Vexlink Qrix sequence -------", "", "  {VST}EP [dev_list] [count]",
    "", EX_HEAD, "", "  {vstep 4}", "  Step the Qrix sequence four times.", nullptr};

// ---------------------------------------------------------------- vtrace
static const char *const vtrace_syntax[] = {"{VT}RACE [dev_list] [count]", nullptr};
// The example spells out that "10" is read in the input radix, so the count is sixteen when the
// radix is hexadecimal.
static const char *const vtrace_help[] = {
    "  {------- VTRACE: Trace Vexlink Qrix sequence -------", "", "  {VT}RACE [dev_list] [count]",
    "", EX_HEAD, "", "  {vtrace 10}", "  Step the sequence $10 (sixteen) times, showing a count line after each:",
    "  counts are read in the input radix, hexadecimal unless {radix} changed it.",
    nullptr};

// ---------------------------------------------------------------- change
static const char *const change_syntax[] = {
    "{C}HANGE [dev_list] [reg[_block]/addr[_block] [expression]]...", nullptr};
// "c" alone is change, and "ch" reaches it by prefix. copy needs "co" or a longer prefix such as
// "cop".
static const char *const change_help[] = {
    "  {----------- CHANGE: Change Register or Memory Value -----------", "",
    "  {C}HANGE [dev_list] [reg[_block]/addr[_block] [expression]]...", "", EX_HEAD, "",
    "  {change x0 $123456 y:$10 .5}", "  Write x0 and the word at y:$10.", "",
    "  {change p:$0..$ff 0}", "  Fill program memory from $0 to $ff with zero.", "",
    "  {change r0}", "  Prompt for new values of r0 and the registers after it.", nullptr};

// ---------------------------------------------------------------- copy
static const char *const copy_syntax[] = {"{CO}PY (from) [dev_num] addr[_block] (to) addr", nullptr};
// Device kind 1, as for asm: a single "dvN" before the source address is cut by parse_line.
static const char *const copy_help[] = {
    "  {----------- COPY: Copy a Memory Block -----------}", "",
    "  {CO}PY (from) [dev_num] addr[_block] (to) addr", "", EX_HEAD, "",
    "  {copy x:$0..$ff y:$0}", "  Copy 256 words from x memory to y memory.", "",
    "  {copy p:$100#`16 p:$108}", "  Move sixteen program words up by eight; overlap is handled.",
    "  (The count is read in the input radix: ` makes it decimal.)",
    nullptr};

// ---------------------------------------------------------------- device
static const char *const device_syntax[] = {
    "{DE}VICE [dev_num/[dev_list device_type/{ON}/{OFF}/{X}]]",
    "{DE}VICE [dev_num] [vl_num] [tms_num] [chain_pos] [device_type]",
    "{DE}VICE vl_num tms_num chain_pos IR count", nullptr};
// Device kind 0, so parse_line cuts nothing and "dv1", "dv1,2" and type names reach device's own
// matcher. The adjacent literals "Sp" "ecification" join into one title string at compile time.
static const char *const device_help[] = {
    "{----------- DEVICE: Device Type Sp" "ecification ----------}", "",
    "  {DE}VICE [dev_num/[dev_list device_type/{ON}/{OFF}/{X}]]",
    "  {DE}VICE [dev_num] [vl_num] [tms_num] [chain_pos] [device_type]",
    "  {DE}VICE vl_num tms_num chain_pos IR count", "", EX_HEAD, "",
    "  {device}", "  List the devices in use.", "",
    "  {device dv1}", "  Select device 1, creating it when it does not exist.", "",
    "  {device dv2 78462}", "  Make device 2 a 78462.", "",
    "  {device dv1,2 off}", "  Switch devices 1 and 2 off: run commands skip them.", nullptr};

// ---------------------------------------------------------------- disassemble
static const char *const disassemble_syntax[] = {"{DI}SASSEMBLE [dev_list] [{B}(byte wide)] [addr[_block]]",
                                                 nullptr};
// "d" belongs to display, so disassemble is reached by "di" or by any longer prefix of its name.
static const char *const disassemble_help[] = {
    "  {----------- DISASSEMBLE: Object Code Disassembler -----------}", "",
    "  {DI}SASSEMBLE [dev_list] [{B}(byte wide)] [addr[_block]]", "", EX_HEAD, "",
    "  {disassemble}", "  Disassemble a page from where the last listing ended.", "",
    "  {disassemble p:$100..$120}", "  Disassemble program memory from $100 to $120.", nullptr};

// ---------------------------------------------------------------- display
static const char *const display_syntax[] = {
    "{D}ISPLAY [dev_list] [{ON}/{OFF}/{W}] [reg[_block/_group]/addr[_block]]...",
    "{D}ISPLAY [dev_list] {V}(version)", "{D}ISPLAY {L}(labels) [{OFF}]", nullptr};
// The three syntax lines cover the display set, the version and labels. The Modes and Register
// groups tables follow. The record has device kind 2 and its last value set to 1.
static const char *const display_help[] = {
    "  {-----------DISPLAY: Display Register or Memory -----------}", "",
    "  {D}ISPLAY [dev_list] [{ON}/{OFF}/{W}] [reg[_block/_group]/addr[_block]]...",
    "  {D}ISPLAY [dev_list] {V}(version)", "  {D}ISPLAY {L}(labels) [{OFF}]", "",
    "  {Modes}",
    "    {ON}    always display the items after each stop",
    "    {OFF}   never display the items",
    "    {W}     show the execution status of the current device", "",
    "  {Register groups}",
    "    {ALL}          every register of the device",
    "    {CORE}         the core registers",
    "    peripheral     the registers of that peripheral",
    "    {COUNT}        the counter registers cnt1 to cnt4", "", EX_HEAD, "",
    "  {display}", "  Show the display set now.", "",
    "  {display on x:$0..$7 r0..r3}", "  Add eight x words and r0 to r3 to the display set.", "",
    "  {display off all}", "  Remove every register from the display set.", "",
    "  {display l}", "  Show labels in memory listings.", nullptr};

// ---------------------------------------------------------------- down
static const char *const down_syntax[] = {"{DO}WN [dev_list] [n]", nullptr};
// "do" matches exactly. "dow" is no prefix of device, disassemble or display, and reaches down.
static const char *const down_help[] = {
    "  {----------- DOWN: Move Down the C Function Call Stack -----------}", "",
    "  {DO}WN [dev_list] [n]", "", EX_HEAD, "", "  {down 2}",
    "  Select the frame two levels further in.", nullptr};

// ---------------------------------------------------------------- evaluate
static const char *const evaluate_syntax[] = {
    "{E}VALUATE [dev_list] [{B}(bin)/{D}(dec)/{F}(frc or flt)/{H}(hex)/{U}(unsigned)] "
    "expression/{${}c_expression{$}}",
    nullptr};
// The syntax line is two adjacent literals joined into one string. A C expression is written
// between "$" markers.
static const char *const evaluate_help[] = {
    "  {----------- EVALUATE: Evaluate an Expression -----------}", "",
    "  {E}VALUATE [dev_list] [{B}(bin)/{D}(dec)/{F}(frc or flt)/{H}(hex)/{U}(unsigned)] "
    "expression/{${}c_expression{$}}",
    "", EX_HEAD, "", "  {evaluate x:$10+3}", "  Print the value in every radix.", "",
    "  {evaluate d r0*2}", "  Print twice r0 in decimal.", "",
    "  {evaluate ${count+1$}}", "  Evaluate a C expression and show its type.", nullptr};

// ---------------------------------------------------------------- finish
static const char *const finish_syntax[] = {"{FI}NISH [dev_list]", nullptr};
// "f" is force, so finish needs "fi"; "fin" is a prefix of finish only.
static const char *const finish_help[] = {
    "  {----------- FINISH: Step Until Return From Subroutine -----------}", "",
    "  {FI}NISH [dev_list]", "", EX_HEAD, "", "  {finish}",
    "  Run until the current subroutine returns to its caller.", nullptr};

// ---------------------------------------------------------------- force
static const char *const force_syntax[] = {
    "{F}ORCE [dev_list] {R}(reset)/{B}(break)/{RU}(reset user mode)/{S}(reset system)", nullptr};
// Device kind 0 although the syntax shows dev_list. "dv0..3" in the example therefore stays in the
// line for force's own matcher.
static const char *const force_help[] = {
    "  {----------- FORCE: Assert Reset or Break on a Device -----------", "",
    "  {F}ORCE [dev_list] {R}(reset)/{B}(break)/{RU}(reset user mode)/{S}(reset system)", "",
    EX_HEAD, "", "  {force b}", "  Stop the running program of the current device.", "",
    "  {force dv0..3 r}", "  Reset devices 0 to 3 into debug mode.", nullptr};

// ---------------------------------------------------------------- frame
static const char *const frame_syntax[] = {"{FR}AME [dev_list] [{#}fn]", nullptr};
// The frame number is written after "#", the form that arg_frame_number reads as a device word.
static const char *const frame_help[] = {
    "  {----------- FRAME: Select C Function Call Stack Frame -----------}", "",
    "  {FR}AME [dev_list] [{#}fn]", "", EX_HEAD, "", "  {frame}", "  Show the selected frame.", "",
    "  {frame #2}", "  Select frame 2 of the call stack.", nullptr};

// ---------------------------------------------------------------- go
static const char *const go_syntax[] = {
    "{G}O [dev_list] [(from)location/{R}(reset)] [(to break number){#}bn] [(occurrence){:}count]",
    nullptr};
// The "#bn" and ":count" forms are the ones arg_break_number and arg_occurrence_count accept. The
// second refuses ":0".
static const char *const go_help[] = {
    "  {----------- GO: Execute Program -----------}", "",
    "  {G}O [dev_list] [(from)location/{R}(reset)] [(to break number){#}bn] [(occurrence){:}count]",
    "", EX_HEAD, "", "  {go}", "  Run from the current pc.", "",
    "  {go p:$40 #2 :3}", "  Run from p:$40 until breakpoint 2 is reached the third time.", "",
    "  {go dv0,1 r}", "  Reset devices 0 and 1 and run them.", nullptr};

// ---------------------------------------------------------------- help
static const char *const help_syntax[] = {"{H}ELP [dev_num] [command/reg/topic]", nullptr};
// Device kind 1: at most one "dvN" is cut before the topic.
static const char *const help_help[] = {
    "  {----------- HELP: KMR Help Text -----------", "", "  {H}ELP [dev_num] [command/reg/topic]",
    "", EX_HEAD, "", "  {help}", "  Show the command summary.", "", "  {help break}",
    "  Show the help text of the break command.", "", "  {help mem}",
    "  List the memory spaces of the current device.", nullptr};

// ---------------------------------------------------------------- host
static const char *const host_syntax[] = {
    "{HO}ST [{TIMEOUT} timeout/{IO} address/{CLOCK} frequency/{DEBUGCLOCK} [frequency/{E}nable/{D}isable]]",
    nullptr};
// Device kind 0 and no device in the syntax. parse_line runs host's matcher once, on the current
// device.
static const char *const host_help[] = {
    "  {----------- HOST: Set Host Interface Parameters --------}", "",
    "  {HO}ST [{TIMEOUT} timeout/{IO} address/{CLOCK} frequency/{DEBUGCLOCK} [frequency/{E}nable/{D}isable]]",
    "", EX_HEAD, "", "  {host}", "  Show the host interface settings.", "", "  {host timeout 5}",
    "  Wait up to five seconds for the adapter to answer.", "", "  {host clock `20000}",
    "  Set the target clock to 20000 kHz (` reads a decimal number; plain numbers",
    "  are read in the input radix, hexadecimal unless {radix} changed it).", nullptr};

// ---------------------------------------------------------------- input
static const char *const input_syntax[] = {
    "{I}NPUT [dev_list] [#fn] addr {TERM}/file [{-RD}/{-RF}/{-RH}/{-RU}]",
    "{I}NPUT [dev_list] [#fn[,fn...]] {OFF}", nullptr};
// Two syntax forms: one assigns a stream, the other switches streams off. "#fn[,fn...]" names
// several streams at once.
static const char *const input_help[] = {
    "  {----------- INPUT: Assign Input File -----------}", "",
    "  {I}NPUT [dev_list] [#fn] addr {TERM}/file [{-RD}/{-RF}/{-RH}/{-RU}]",
    "  {I}NPUT [dev_list] [#fn[,fn...]] {OFF}", "", EX_HEAD, "", "  {input}",
    "  List the input streams.", "", "  {input #1 p:$ffe0 samples.io -rf}",
    "  Answer the reads of stream 1 that the program makes with the debug",
    "  instruction at p:$ffe0 with fractions from samples.io.", "", "  {input #1 off}",
    "  Remove input stream 1.", nullptr};

// ---------------------------------------------------------------- list
static const char *const list_syntax[] = {"{LI}ST [{+}/{-}/{.}/addr]", nullptr};
// Device kind 0 and no device argument at all. "li" is also the lines keyword of step, next and
// trace, but only token 1 is looked up as a command.
static const char *const list_help[] = {
    "  {----------- LIST: List Source File Lines ----------}", "", "  {LI}ST [{+}/{-}/{.}/addr]", "",
    EX_HEAD, "", "  {list .}", "  List the source around the pc.", "", "  {list main.c@20}",
    "  List main.c from line 20.", nullptr};

// ---------------------------------------------------------------- load
static const char *const load_syntax[] = {
    "{L}OAD [dev_list] [{S}(state)|{M}(memory-only)|{D}(debug symbols-only)] (from) filename",
    "{L}OAD [dev_list] {B}(byte wide) offset (from) filename", nullptr};
// "l" is load and "lo" is log. "loa" reaches load by prefix, since log does not begin with it.
static const char *const load_help[] = {
    "  {----------- LOAD: Load KMR File -----------}", "",
    "  {L}OAD [dev_list] [{S}(state)|{M}(memory-only)|{D}(debug symbols-only)] (from) filename",
    "  {L}OAD [dev_list] {B}(byte wide) offset (from) filename", "", EX_HEAD, "",
    "  {load prog.cld}", "  Load the program and its symbols.", "", "  {load m table.lod}",
    "  Load the memory of a load file (.lod, else .cld) without its symbols.",
    "  (The value listing that {save m} writes, a .mat file, is not a load file.)", "",
    "  {load s session.ekm}", "  Restore a saved device state.", nullptr};

// ---------------------------------------------------------------- log
static const char *const log_syntax[] = {
    "{LO}G [dev_list] [{OFF}] [{C}(commands)/{S}(session) [filename [{-A}/{-O}/{-C}]]]",
    "{LO}G [dev_list] [{OFF}] {V}(source display status line)", nullptr};
// The -A/-O/-C choice follows a filename; the record has device kind 2 and its last value set to
// 1.
static const char *const log_help[] = {
    "  {----------- LOG: Log Commands and/or Session -----------", "",
    "  {LO}G [dev_list] [{OFF}] [{C}(commands)/{S}(session) [filename [{-A}/{-O}/{-C}]]]",
    "  {LO}G [dev_list] [{OFF}] {V}(source display status line)", "", EX_HEAD, "", "  {log}",
    "  Show the open logs.", "", "  {log c cmds.cmd -o}",
    "  Log typed commands to cmds.cmd; the file can be run later.", "", "  {log off s}",
    "  Close the session log.", nullptr};

// ---------------------------------------------------------------- more
static const char *const more_syntax[] = {"{M}ORE [{OFF}]", nullptr};
// Device kind 0; the two examples show both settings.
static const char *const more_help[] = {
    "  {----------- MORE: Session Paging Control -----------}", "", "  {M}ORE [{OFF}]", "", EX_HEAD,
    "", "  {more}", "  Pause the session after each page.", "", "  {more off}",
    "  Let the session scroll without pausing.", nullptr};

// ---------------------------------------------------------------- next
static const char *const next_syntax[] = {"{N}EXT [dev_list] [count][{LI}(lines)/{IN}(inst)]", nullptr};
// The count and the LI/IN keyword are separate words, and both are optional.
static const char *const next_help[] = {
    "  {----------- NEXT: Step Over Subroutine Calls -----------}", "",
    "  {N}EXT [dev_list] [count][{LI}(lines)/{IN}(inst)]", "", EX_HEAD, "", "  {next}",
    "  Step one source line in the source view (or with kmrgui's source window",
    "  open), else one instruction; subroutine calls run through.", "", "  {next li}",
    "  Step one source line, whatever the view.", "", "  {next 5 in}",
    "  Step five instructions, running through subroutine calls.", nullptr};

// ---------------------------------------------------------------- output
static const char *const output_syntax[] = {
    "{O}UTPUT [dev_list] [#fn] addr {TERM}/file [{-RD}/{-RF}/{-RH}/{-RU}] [{-A}/{-O}/{-C}]",
    "{O}UTPUT [dev_list] [#fn[,fn...]] {OFF}", nullptr};
// The same two syntax forms as input, with the -A/-O/-C write choice added.
static const char *const output_help[] = {
    "{----------- OUTPUT: Assign Output File -----------}", "",
    "  {O}UTPUT [dev_list] [#fn] addr {TERM}/file [{-RD}/{-RF}/{-RH}/{-RU}] [{-A}/{-O}/{-C}]",
    "  {O}UTPUT [dev_list] [#fn[,fn...]] {OFF}", "", EX_HEAD, "", "  {output #2 p:$ffe1 out.io -rh -o}",
    "  Write the words that the program sends to stream 2 with the debug",
    "  instruction at p:$ffe1 to out.io in hexadecimal, overwriting it.", "", "  {output #2 off}",
    "  Remove output stream 2.", nullptr};

// ---------------------------------------------------------------- path
static const char *const path_syntax[] = {"{P}ATH [dev_list] [pathname]",
                                          "{P}ATH [dev_list] + [pathname][,pathname,...]",
                                          "{P}ATH [dev_list] -", nullptr};
// The adjacent literals "Sp" "ecify" become one string. The three syntax lines set, extend and
// clear the path.
static const char *const path_help[] = {
    "  {----------- PATH: Sp" "ecify Default Pathname -----------}", "", "  {P}ATH [dev_list] [pathname]",
    "  {P}ATH [dev_list] + [pathname][,pathname,...]", "  {P}ATH [dev_list] -", "", EX_HEAD, "",
    "  {path}", "  Show the working directory and the search path.", "", "  {path /home/dsp/work}",
    "  Make /home/dsp/work the working directory.", "", "  {path + lib,src}",
    "  Add lib and src to the search path.", "", "  {path -}", "  Clear the search path.", nullptr};

// ---------------------------------------------------------------- quit
static const char *const quit_syntax[] = {"{Q}UIT [{E}(enable)/{D}(disable)]", nullptr};
// Device kind 0: quit's matcher runs once, on the current device.
static const char *const quit_help[] = {
    "  {----------- QUIT: Quit Simulator Session -----------}", "",
    "  {Q}UIT [{E}(enable)/{D}(disable)]", "", EX_HEAD, "", "  {quit}", "  End the program.", "",
    "  {quit e}", "  End the program when an error is reported in a command file.", nullptr};

// ---------------------------------------------------------------- radix
static const char *const radix_syntax[] = {
    "{R}ADIX [dev_list] [{B}(bin)/{D}(dec)/{F}(frc or flt)/{H}(hex)/{U}(uns)] [reg[_block]/addr[_block]]...",
    nullptr};
// "r" alone is radix and "ra" reaches it by prefix, while "re" reaches nothing.
static const char *const radix_help[] = {
    "  {----------- RADIX: Change Input or Display Radix --------}", "",
    "  {R}ADIX [dev_list] [{B}(bin)/{D}(dec)/{F}(frc or flt)/{H}(hex)/{U}(uns)] [reg[_block]/addr[_block]]...",
    "", EX_HEAD, "", "  {radix}", "  Show the input radix.", "", "  {radix d}",
    "  Read numbers without a prefix as decimal.", "", "  {radix f x0 y:$0..$f}",
    "  Show x0 and sixteen y words as fractions.", nullptr};

// ---------------------------------------------------------------- redirect
static const char *const redirect_syntax[] = {"{RED}IRECT [dev_list] {STDIN} {OFF}/file",
                                              "{RED}IRECT [dev_list] {STDOUT}/{STDERR} {OFF}/file [{-A}/{-O}/{-C}]",
                                              "{RED}IRECT [dev_list] [{OFF}]", nullptr};
// The abbreviation is "red", three letters, so "red", "redi" and longer prefixes find redirect but
// "re" does not.
static const char *const redirect_help[] = {
    "  {----------- REDIRECT: Redirect stdin/stdout/stderr for C Programs -----------}", "",
    "  {RED}IRECT [dev_list] {STDIN} {OFF}/file",
    "  {RED}IRECT [dev_list] {STDOUT}/{STDERR} {OFF}/file [{-A}/{-O}/{-C}]",
    "  {RED}IRECT [dev_list] [{OFF}]", "", EX_HEAD, "", "  {redirect stdout out.txt -o}",
    "  Send the target program's stdout to out.txt.", "", "  {redirect off}",
    "  End every redirection.", nullptr};

// ---------------------------------------------------------------- save
static const char *const save_syntax[] = {
    "{S}AVE [dev_num] {S}(state)/addr_block... filename [{-A}/{-O}/{-C}]",
    "{S}AVE [dev_num] {M} addr_block... filename [{-RD}/{-RF}/{-RH}/{-RU}] [{-A}/{-O}/{-C}]", nullptr};
// Device kind 1. "s" is save, while step, streams and system need "st", "str" and "sy".
static const char *const save_help[] = {
    "  {----------- SAVE: Save KMR File -----------}", "",
    "  {S}AVE [dev_num] {S}(state)/addr_block... filename [{-A}/{-O}/{-C}]",
    "  {S}AVE [dev_num] {M} addr_block... filename [{-RD}/{-RF}/{-RH}/{-RU}] [{-A}/{-O}/{-C}]", "",
    EX_HEAD, "", "  {save s session.ekm -o}", "  Save the whole device state.", "",
    "  {save p:$0..$1ff x:$0#64 prog.lod}", "  Save program and x memory as a load file.", "",
    "  {save m x:$10..$15 values -rf}", "  Write the six words as fractions, one a line, to values.mat: a listing",
    "  to read, without addresses, which {load} does not read back.", nullptr};

// ---------------------------------------------------------------- step
static const char *const step_syntax[] = {"{ST}EP [dev_list] [count] [{LI}(lines)/{IN}(inst)]", nullptr};
// "st" is step's exact abbreviation, and "ste" is a prefix of step only.
static const char *const step_help[] = {
    "  {----------- STEP: Step Through DSP Program -----------}", "",
    "  {ST}EP [dev_list] [count] [{LI}(lines)/{IN}(inst)]", "", EX_HEAD, "", "  {step}",
    "  Execute one instruction and show the display set.  While the source view",
    "  is on ({view s}, or kmrgui's Source window) it steps one source line",
    "  instead; {step in} steps one instruction there.", "", "  {step 3 li}",
    "  Step three source lines.", nullptr};

// ---------------------------------------------------------------- streams
static const char *const streams_syntax[] = {"{STR}EAMS [dev_list] [{E}(enable)/{D}(disable)]", nullptr};
// "str" matches exactly and "stre" reaches streams by prefix, while "st" stays step.
static const char *const streams_help[] = {
    "  {----------- STREAMS: Enable/Disable Handling of I/O for C Programs -----------}", "",
    "  {STR}EAMS [dev_list] [{E}(enable)/{D}(disable)]", "", EX_HEAD, "", "  {streams}",
    "  Show whether the program's file I/O is served.", "", "  {streams d}",
    "  Stop serving the program's file I/O requests.", nullptr};

// ---------------------------------------------------------------- system
static const char *const system_syntax[] = {"{SY}STEM [[{-c}] system_command [parameter_list]]", nullptr};
// Device kind 0; "sy" or "sys" names system.
static const char *const system_help[] = {
    "  {----------- SYSTEM: Execute System Command -----------}", "",
    "  {SY}STEM [[{-c}] system_command [parameter_list]]", "", EX_HEAD, "", "  {system}",
    "  Start a shell; leave it with exit.", "", "  {system ls -l}",
    "  Run one command and wait for a key.", "", "  {system -c make}",
    "  Run one command and come back at once.", nullptr};

// ---------------------------------------------------------------- trace
static const char *const trace_syntax[] = {"{T}RACE [dev_list] [count] [{LI}(lines)/{IN}(inst)]", nullptr};
// "t" is trace and "ty" is type; "tr" reaches trace by prefix.
static const char *const trace_help[] = {
    "  {----------- TRACE: Trace Through DSP Program -----------}", "",
    "  {T}RACE [dev_list] [count] [{LI}(lines)/{IN}(inst)]", "", EX_HEAD, "", "  {trace 10}",
    "  Step $10 (sixteen) instructions, showing the display set after each: counts",
    "  are read in the input radix, hexadecimal unless {radix} changed it.  While",
    "  the source view is on ({view s}, or kmrgui's Source window) it steps source",
    "  lines instead; {trace 10 in} steps instructions there.", nullptr};

// ---------------------------------------------------------------- type
static const char *const type_syntax[] = {"{TY}PE [dev_list] {${}c_expression{$}}", nullptr};
// The expression is written between "$" markers, as with evaluate.
static const char *const type_help[] = {
    "  {----------- TYPE: Display The Result Type of C Expression -----------}", "",
    "  {TY}PE [dev_list] {${}c_expression{$}}", "", EX_HEAD, "", "  {type ${buffer[2]$}}",
    "  Show the C type and location of buffer[2].", nullptr};

// ---------------------------------------------------------------- until
static const char *const until_syntax[] = {"{U}NTIL [dev_list] line/addr", nullptr};
// The target is either a source line such as "@42" or an address.
static const char *const until_help[] = {
    "  {----------- UNTIL: Go Until Address -----------}", "", "  {U}NTIL [dev_list] line/addr", "",
    EX_HEAD, "", "  {until @42}", "  Run until line 42 of the current file.", "", "  {until p:$200}",
    "  Run until the pc reaches p:$200.", nullptr};

// ---------------------------------------------------------------- up
static const char *const up_syntax[] = {"{UP} [dev_list] [n]", nullptr};
// The abbreviation is the full name, so only the exact word "up" matches it; "u" is until.
static const char *const up_help[] = {
    "  {----------- UP: Move Up the C Function Call Stack -----------}", "", "  {UP} [dev_list] [n]",
    "", EX_HEAD, "", "  {up}", "  Select the caller of the selected frame.", nullptr};

// ---------------------------------------------------------------- view
static const char *const view_syntax[] = {"{V}IEW [{A}(assembly)/{S}(source)/{R}(register)]", nullptr};
// "v" is view, and "vi" reaches it by prefix. The vc, vd, vf, vg, vl, vs, vst and vt abbreviations
// belong to the records listed before it.
static const char *const view_help[] = {
    "  {----------- VIEW: Select Display Mode -----------}", "",
    "  {V}IEW [{A}(assembly)/{S}(source)/{R}(register)]", "", EX_HEAD, "", "  {view s}",
    "  Show the source around the pc.", "", "  {view}", "  Back to the session.", nullptr};

// ---------------------------------------------------------------- wait
static const char *const wait_syntax[] = {"{W}AIT [[dev_list] {B}]/[count(seconds)]", nullptr};
// "w" is wait, and "wa" also reaches wait by prefix, because wait comes before watch. watch needs
// "wat".
static const char *const wait_help[] = {
    "  {----------- WAIT: Wait Sp" "ecified Time -----------}", "",
    "  {W}AIT [[dev_list] {B}]/[count(seconds)]", "", EX_HEAD, "", "  {wait}", "  Wait for a key.",
    "", "  {wait 3}", "  Wait three seconds.", "", "  {wait dv0,1 b}",
    "  Wait until devices 0 and 1 have stopped.", nullptr};

// ---------------------------------------------------------------- watch
static const char *const watch_syntax[] = {
    "{WAT}CH [dev_list] [{#}wn] [radix] reg/addr/expression/{${}c_expression{$}}",
    "{WAT}CH [dev_list] [{#}wn] {OFF}", nullptr};
// "#wn" is the form arg_watch_number reads, numbers 1 to 255.
static const char *const watch_help[] = {
    "  {----------- WATCH: Set, Modify, View, or Clear Watch Item -----------}", "",
    "  {WAT}CH [dev_list] [{#}wn] [radix] reg/addr/expression/{${}c_expression{$}}",
    "  {WAT}CH [dev_list] [{#}wn] {OFF}", "", EX_HEAD, "", "  {watch}", "  List the watch items.",
    "", "  {watch d r0}", "  Watch r0 in decimal.", "", "  {watch #3 off}",
    "  Remove watch item 3.", nullptr};

// ---------------------------------------------------------------- where
static const char *const where_syntax[] = {"{WH}ERE [dev_list] [[+/-]n]", nullptr};
// The optional count may carry a sign, as the -2 example shows.
static const char *const where_help[] = {
    "  {----------- WHERE: Display C Function Call Stack -----------}", "",
    "  {WH}ERE [dev_list] [[+/-]n]", "", EX_HEAD, "", "  {where}", "  Show the whole call stack.",
    "", "  {where 3}", "  Show the three innermost frames.", "", "  {where -2}",
    "  Show the two outermost frames.", nullptr};

// ---------------------------------------------------------------- records
#define REC(name, abbr, topic, kind, running)                                                    \
    static const command_record name##_record = {                                                \
        #name, abbr, topic, name##_syntax, name##_help, cmd_match_##name, kind, running,          \
        cmd_##name##_variants,                                                                   \
        static_cast<int32_t>(sizeof cmd_##name##_variants / sizeof cmd_##name##_variants[0])};

// Each record holds, in order: the keyword stringized from the name, the abbreviation, the help
// topic, the syntax and help arrays, and the matcher. It then holds the device-argument kind
// parse_line reads (0 none, 1 one device through arg_device, 2 a list through arg_device_list),
// the running value, and the variants with a count taken from the array's size. The pointer table
// below follows CMD_COMMAND_LIST order, which is the order cmd_lookup scans.
REC(asm, "a", "assemble", 1, 0)
REC(break, "b", "break", 2, 1)
REC(vchange, "vc", "vchange", 2, 1)
REC(vdisplay, "vd", "vdisplay", 2, 1)
REC(vforce, "vf", "vforce", 2, 1)
REC(vgo, "vg", "vgo", 2, 1)
REC(vload, "vl", "vload", 2, 1)
REC(vsave, "vs", "vsave", 1, 1)
REC(vstep, "vst", "vstep", 2, 1)
REC(vtrace, "vt", "vtrace", 2, 1)
REC(change, "c", "change", 2, 0)
REC(copy, "co", "copy", 1, 0)
REC(device, "de", "device", 0, 1)
REC(disassemble, "di", "disassemble", 2, 0)
REC(display, "d", "display", 2, 1)
REC(down, "do", "down", 2, 0)
REC(evaluate, "e", "evaluate", 2, 0)
REC(finish, "fi", "finish", 2, 0)
REC(force, "f", "force", 0, 1)
REC(frame, "fr", "frame", 2, 0)
REC(go, "g", "go", 2, 0)
REC(help, "h", "help", 1, 1)
REC(host, "ho", "host", 0, 1)
REC(input, "i", "input", 2, 0)
REC(list, "li", "list", 0, 0)
REC(load, "l", "load", 2, 0)
REC(log, "lo", "log", 2, 1)
REC(more, "m", "more", 0, 1)
REC(next, "n", "next", 2, 0)
REC(output, "o", "output", 2, 0)
REC(path, "p", "path", 2, 1)
REC(quit, "q", "quit", 0, 1)
REC(radix, "r", "radix", 2, 1)
REC(redirect, "red", "redirect", 2, 1)
REC(save, "s", "save", 1, 0)
REC(step, "st", "step", 2, 0)
REC(streams, "str", "streams", 2, 0)
REC(system, "sy", "system", 0, 1)
REC(trace, "t", "trace", 2, 0)
REC(type, "ty", "type", 2, 0)
REC(until, "u", "until", 2, 0)
REC(up, "up", "up", 2, 0)
REC(view, "v", "view", 0, 0)
REC(wait, "w", "wait", 0, 1)
REC(watch, "wat", "watch", 2, 0)
REC(where, "wh", "where", 2, 0)

#define REC_PTR(name, n) &name##_record,
const command_record *const console_command_table[CONSOLE_COMMAND_COUNT] = {
    CMD_COMMAND_LIST(REC_PTR)};

// Console summary, one string per screen line, ended by nullptr. Its braces mark the same
// abbreviations the records hold.
const char *const console_help_summary[] = {
    "{a}sm     {b}reak     {vc}hange     {vd}isplay     {vf}orce     {vg}o     <{space}>=more",
    "{c}hange      {vl}oad      {vs}ave      {vst}ep      {vt}race      {co}py      {de}vice",
    "{di}sassemble     {d}isplay     {do}wn     {e}valuate     {fi}nish     {f}orce     {fr}ame",
    "{g}o       {h}elp       {ho}st       {i}nput       {li}st       {l}oad       {lo}g",
    "{m}ore      {n}ext      {o}utput      {p}ath      {q}uit      {r}adix      {red}irect",
    "{s}ave      {st}ep      {str}eams      {sy}stem      {t}race      {ty}pe",
    "{u}ntil      {up}      {v}iew      {w}ait      {wat}ch      {wh}ere",
    nullptr};

// Lists names such as wasm and wbreakpoint that have no console record; cmd_lookup can find them
// only after cmd_table_add_rows appends rows. system is absent from this list.
const char *const gui_help_summary[] = {
    "{a}sm      {b}reak     {vc}hange      {vd}isplay     {vf}orce     {vg}o     <{space}>=more",
    "{c}hange     {vl}oad      {vs}ave     {vst}ep     {vt}race     {co}py     {de}vice",
    "{di}sassemble    {d}isplay    {do}wn     {e}valuate    {fi}nish    {f}orce    {fr}ame",
    "{g}o       {h}elp       {ho}st       {i}nput       {li}st       {l}oad       {lo}g",
    "{m}ore      {n}ext      {o}utput      {p}ath      {q}uit      {r}adix      {red}irect",
    "{s}ave      {st}ep      {str}eams      {t}race      {ty}pe      {u}ntil",
    "{up}      {v}iew      {w}ait      {wa}sm      {wat}ch      {wb}reakpoint      {wc}alls",
    "{wco}mmand    {wh}ere    {wi}nput    {wl}ist    {wm}emory    {wo}utput    {wr}egister",
    "{wse}ssion     {ws}ource     {wst}ack     {ww}atch",
    nullptr};

namespace {
// Console rows are copied in first, then the added rows. Its size, COMMAND_TABLE_MAX, bounds the
// total.
const command_record *extended_table[COMMAND_TABLE_MAX];

// Drops any added rows and returns the table, the count and the summary to their starting values.
void table_reset() {
    command_count = CONSOLE_COMMAND_COUNT;
    command_table = console_command_table;
    help_summary = console_help_summary;
}
}  // namespace

// These starting values match what table_reset restores.
int command_count = CONSOLE_COMMAND_COUNT;
const command_record *const *command_table = console_command_table;
const char *const *help_summary = console_help_summary;

// Each call rebuilds from the console rows, so rows from an earlier call are replaced, not kept.
// With C console rows, row k of this call lands at index C + k. A negative count, or a total over
// COMMAND_TABLE_MAX, changes nothing and returns 0.
int cmd_table_add_rows(const command_record *const *rows, int count, const char *const *summary) {
    if (count < 0 || CONSOLE_COMMAND_COUNT + count > COMMAND_TABLE_MAX) return 0;
    // The console rows keep their indexes, so a table index already stored in a command token's lo
    // still names the same console command.
    for (int i = 0; i < CONSOLE_COMMAND_COUNT; ++i) extended_table[i] = console_command_table[i];
    for (int i = 0; i < count; ++i) extended_table[CONSOLE_COMMAND_COUNT + i] = rows[i];
    command_table = extended_table;
    command_count = CONSOLE_COMMAND_COUNT + count;
    // A null summary keeps whatever summary is current, which may be one from an earlier call.
    if (summary) help_summary = summary;
    return 1;
}

// Matches the exact name only, with no abbreviation or prefix. The first match wins, so an added
// row with a console name is never returned; -1 means not found.
int cmd_table_find(const char *name) {
    for (int i = 0; i < command_count; ++i)
        if (std::strcmp(command_table[i]->name, name) == 0) return i;
    return -1;
}

// For engine_install (engine/session/engine_install.h).
void cmd_table_reset() { table_reset(); }
