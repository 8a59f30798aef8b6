// The source-level step machine: what each stop of a next, until, finish,
// line step or target function call means, and how the run goes on.
#include "engine/run/src_step.h"
#include "engine/session/engine_install.h"

#include "cdb/cdb_backtrace.h"
#include "cdb/cdb_call.h"
#include "cdb/cdb_eval.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_text.h"
#include "cdb/cdb_value.h"
#include "base/fe.h"
#include "engine/run/run_prep.h"
#include "engine/run/run_service.h"
#include "instr/dasm_disasm.h"
#include "objfile/coff_lookup.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"

namespace {

void note_call_frame();

// A target function call from an expression runs as a finish over its call
// instruction (see cdb/cdb_call.h).
void prepare_call_run(uint32_t pc) {
    device_state *st = cur_device_state;
    st->halt_at_breaks = 0;
    st->run_kind = RUN_CALL_CALL;
    st->run_to_address = pc + 2;
    st->run_to_space = 0;
    st->until_break = 0;
    note_call_frame();
}
void call_started() { run_service_started = 1; }
const cdb_call_run_ops call_run_ops = {prepare_call_run, call_started};

uint32_t current_pc() {
    uint32_t pc = 0;
    run_reg_read(current_device, "pc", &pc);
    return pc;
}

// The stack pointers of the call level the pc stands in.
run_frame frame_here() {
    run_frame f{};
    if (run_reg_read(current_device, "r6", &f.sp)) f.has |= 1;
    if (run_reg_read(current_device, "sp", &f.hw)) f.has |= 2;
    return f;
}

// Whether the pc stands in the call level of `of` or an outer one (the
// software stack grows upward, and so does the hardware stack).  A deeper
// level of a recursion passes the same return address first: it has more
// on one of the stacks.  Nothing known, nothing to tell apart.
bool frame_not_deeper(const run_frame &of) {
    const run_frame now = frame_here();
    if ((of.has & now.has & 1) && now.sp > of.sp) return false;
    if ((of.has & now.has & 2) && now.hw > of.hw) return false;
    return true;
}

// Whether the pc stands in a caller of the level of `of`.
bool frame_shallower(const run_frame &of) {
    const run_frame now = frame_here();
    return ((of.has & now.has & 1) && now.sp < of.sp) || ((of.has & now.has & 2) && now.hw < of.hw);
}

// The call at the pc returns to run_to_address: the run arrives there only
// in this level.
void note_call_frame() { cur_device_state->call_frame = frame_here(); }

// A run to the return address of a call is there when the pc is at that
// address in the level that made the call.
bool returned_to_caller(uint32_t pc) {
    const device_state *st = cur_device_state;
    return pc == st->run_to_address && frame_not_deeper(st->call_frame);
}

// The instruction at address: 1 a call, 2 a return, 0 anything else, -1
// when it cannot be read.  *length gets its word count.
int classify(uint32_t address, int *length) {
    // The instruction's two words in one read.
    uint32_t words[2] = {0, 0};
    if (!mem_read_block(current_device, 0, address, 2, words)) {
        fe_report_error("Error reading memory");
        return -1;
    }
    char text[DASM_TEXT_SIZE] = {};
    const int n = dev_disassemble(words, text, 0, 0, nullptr);
    if (length) *length = n < 1 ? 1 : n;
    if (dasm_text_is_return(text)) return 2;
    return dasm_text_is_call(text) ? 1 : 0;
}

// The source file number and line of address (line 0: none).
void line_of(uint32_t address, int *file, int *line) {
    *line = (int)coff_line_at(address, 0);
    *file = coff_file_index_at(address, 0);
}

bool on_step_line(uint32_t pc) {
    int file, line;
    line_of(pc, &file, &line);
    const device_state *st = cur_device_state;
    return line <= 0 || (file == st->step_file && line == st->step_line);
}

// The instruction a line step runs next, at pc: 1 a call, 0 not, -1 when
// it cannot be read (reported).  Whether it is a return is kept: a step
// that returns into code without lines ends there.
int line_insn(uint32_t pc, int *length) {
    int r = classify(pc, length);
    cur_device_state->stepped_return = r == 2;
    if (r == 1) note_call_frame();
    return r < 0 ? -1 : r == 1 ? 1 : 0;
}

// A line step has just returned from the function its line is in into code
// without source lines (the start-up code after main): no line follows to
// step to, so the step ends there and shows where it stands.
bool returned_out_of_lines(uint32_t pc) {
    const device_state *st = cur_device_state;
    int file, line;
    line_of(pc, &file, &line);
    return line <= 0 && st->stepped_return && frame_shallower(st->line_frame);
}

// The line a line step begins: where, and in which call level.
void begin_line(int file, int line) {
    device_state *st = cur_device_state;
    st->step_file = file;
    st->step_line = line;
    st->line_frame = frame_here();
}

// RUN_NEXT_LI and RUN_NEXT_LI_CALL: one more instruction of the line, or
// over its call.
// -> 1 arrived (a new line), 0 not yet, -1 failure.
int next_line_progress(uint32_t pc) {
    device_state *st = cur_device_state;
    if (!on_step_line(pc)) return 1;
    int length = 1;
    int call = line_insn(pc, &length);
    if (call < 0) return -1;
    st->run_to_address = pc + (uint32_t)length;
    st->run_to_space = 0;
    st->run_kind = call ? RUN_NEXT_LI_CALL : RUN_NEXT_LI;
    return 0;
}

// A line of a step or trace by lines is done: count it, end or start the
// next one.  -> 1, or 0 when the next line cannot be set up.
int line_done(int tracing, int *show, int *stop) {
    device_state *st = cur_device_state;
    if (--st->repeat_count <= 0) {
        st->repeat_count = 0;
        *show = *stop = 1;
        return 1;
    }
    if (tracing) *show = 1;
    const run_kind kind = src_step_line_setup(tracing ? RUN_TRACE : RUN_STEP);
    if (kind == RUN_KIND_NONE) {
        *stop = 1;
        return 0;
    }
    st->run_kind = kind;
    return 1;
}

// RUN_STEP_LI and RUN_TRACE_LI: still on the line, or at a call inside it.
int line_progress(int tracing, int *show, int *stop) {
    device_state *st = cur_device_state;
    const uint32_t pc = current_pc();
    if (returned_out_of_lines(pc)) {
        st->repeat_count = 0;
        *show = *stop = 1;
        return 1;
    }
    if (on_step_line(pc)) {
        int length = 1;
        int call = line_insn(pc, &length);
        if (call < 0) {
            *stop = 1;
            return 0;
        }
        if (call) {
            st->run_kind = tracing ? RUN_TRACE_LI_CALL : RUN_STEP_LI_CALL;
            st->run_to_address = pc + (uint32_t)length;
        }
        return 1;
    }
    return line_done(tracing, show, stop);
}

// RUN_CALL_RETURNED: the called function has returned to the program.
void call_returned(int *show, int *stop) {
    // The device is stopped here; a further call of the expression starts
    // it again (and marks it running).
    cur_device_state->running = 0;
    int format = -1;
    int r = cdb_finish_call(&format) ? cdb_eval_resume() : CDB_EVAL_FAILED;
    if (r == CDB_EVAL_SUSPENDED) return;   // the next call of the expression runs
    if (r == CDB_EVAL_DONE) {
        cdb_node *root = cdb_stack_pop();
        if (root) cdb_print_typed_value(format, root->value);
        // An assignment may have changed an argument the frame's line shows.
        cdb_refresh_frame_args(cdb_selected_frame());
    }
    cdb_call_end();
    *show = 0;
    *stop = 1;
}

}  // namespace

int insn_is_call(uint32_t address, int *length) {
    int r = classify(address, length);
    return r < 0 ? -1 : r == 1 ? 1 : 0;
}

run_kind src_step_line_setup(run_kind plain) {
    device_state *st = cur_device_state;
    const uint32_t pc = current_pc();
    int file, line;
    line_of(pc, &file, &line);
    if (line <= 0) return plain;
    begin_line(file, line);
    int length = 1;
    int call = line_insn(pc, &length);
    if (call < 0) return RUN_KIND_NONE;
    if (call) {
        st->run_to_address = pc + (uint32_t)length;   // where an untaken call goes on
        return plain == RUN_STEP ? RUN_STEP_LI_CALL : RUN_TRACE_LI_CALL;
    }
    return plain == RUN_STEP ? RUN_STEP_LI : RUN_TRACE_LI;
}

int src_step_next_setup() {
    device_state *st = cur_device_state;
    const uint32_t pc = current_pc();
    int length = 1;
    const int c = classify(pc, &length);
    if (c < 0) return 0;
    const int call = c == 1;
    st->stepped_return = c == 2;
    st->run_to_space = 0;
    st->run_to_address = pc + (uint32_t)length;
    if (call) note_call_frame();
    const bool lines = st->step_granularity == STEP_BY_LINES ||
                       (st->step_granularity == STEP_BY_VIEW && (st->view_mode == 2 || st->source_window));
    int file, line;
    line_of(pc, &file, &line);
    if (lines && line > 0) {
        begin_line(file, line);
        st->run_kind = call ? RUN_NEXT_LI_CALL : RUN_NEXT_LI;
    } else {
        st->run_kind = call ? RUN_NEXT_IN_CALL : RUN_NEXT_IN;
    }
    return 1;
}

run_kind insn_class_for_finish(uint32_t pc) {
    device_state *st = cur_device_state;
    const bool calling = st->run_kind == RUN_CALL || st->run_kind == RUN_CALL_CALL ||
                         st->run_kind == RUN_CALL_RETURNED;
    int length = 1;
    int c = classify(pc, &length);
    if (c < 0) return RUN_KIND_NONE;
    if (c == 2) return calling ? RUN_CALL_RETURNED : RUN_FINISH_RETURN;
    if (c == 1) {
        st->run_to_space = 0;
        st->run_to_address = pc + (uint32_t)length;
        note_call_frame();
        return calling ? RUN_CALL_CALL : RUN_FINISH_CALL;
    }
    return calling ? RUN_CALL : RUN_FINISH;
}

int src_step_service(int dev, int *show, int *stop) {
    (void)dev;
    device_state *st = cur_device_state;
    *show = *stop = 0;
    const device_record *rec = cur_device_record;
    if (rec && ((rec->status_words && rec->status_words[3]) || (rec->status & 0x4))) *show = *stop = 1;
    const uint32_t pc = current_pc();
    int arrived = 0;
    switch (st->run_kind) {
    case RUN_NEXT_IN:
        arrived = 1;
        break;
    case RUN_NEXT_IN_CALL:
        arrived = returned_to_caller(pc);
        break;
    case RUN_NEXT_LI_CALL:
        if (!returned_to_caller(pc)) break;   // a stop inside the call, or a deeper level's return
        [[fallthrough]];
    case RUN_NEXT_LI: {
        if (st->run_kind == RUN_NEXT_LI && returned_out_of_lines(pc)) {
            st->repeat_count = 0;
            *show = *stop = 1;
            break;
        }
        int r = next_line_progress(pc);
        if (r < 0) {
            *stop = 1;
            return 0;
        }
        arrived = r;
        break;
    }
    case RUN_UNTIL:
        if (pc == st->run_to_address &&
            mem_find_region(dev_map_region(st->run_to_space, pc), pc) == mem_find_region(dev_map_region(0, pc), pc))
            *show = *stop = 1;
        break;
    case RUN_FINISH_CALL:
    case RUN_CALL_CALL:
        if (!returned_to_caller(pc)) break;
        [[fallthrough]];
    case RUN_FINISH:
    case RUN_CALL: {
        const run_kind kind = insn_class_for_finish(pc);
        if (kind == RUN_KIND_NONE) {
            *stop = 1;
            return 0;
        }
        st->run_kind = kind;
        break;
    }
    case RUN_FINISH_RETURN:
        *show = *stop = 1;
        break;
    case RUN_CALL_RETURNED:
        call_returned(show, stop);
        break;
    case RUN_STEP_LI:
    case RUN_TRACE_LI:
        return line_progress(st->run_kind == RUN_TRACE_LI, show, stop);
    case RUN_STEP_LI_CALL:
    case RUN_TRACE_LI_CALL: {
        const int tracing = st->run_kind == RUN_TRACE_LI_CALL;
        // A conditional call not taken stays in this function: its body
        // start is behind the pc, and running there would never stop.
        const uint32_t body = pc == st->run_to_address ? 0 : cdb_function_body_address(pc);
        if (body == 0) {
            st->run_kind = tracing ? RUN_TRACE_LI : RUN_STEP_LI;
            return line_progress(tracing, show, stop);
        }
        if (pc != body) {
            st->run_to_address = body;
            st->run_to_space = 0;
            st->run_kind = tracing ? RUN_TRACE_LI_BODY : RUN_STEP_LI_BODY;
            break;
        }
        return line_done(tracing, show, stop);
    }
    case RUN_STEP_LI_BODY:
    case RUN_TRACE_LI_BODY:
        if (pc == st->run_to_address) return line_done(st->run_kind == RUN_TRACE_LI_BODY, show, stop);
        break;
    default:
        break;
    }
    if (arrived) {
        if (--st->repeat_count <= 0) {
            st->repeat_count = 0;
            *show = *stop = 1;
        } else if (!src_step_next_setup()) {
            *stop = 1;
            return 0;
        }
    }
    return 1;
}

void src_step_offer_call_run() { cdb_call_run = &call_run_ops; }
