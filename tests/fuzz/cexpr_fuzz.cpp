// The C expression scanner and parser on the C test program (two files,
// structures, unions, enumerations, bit-fields, locals in registers and on
// the stack), loaded into the built-in board's 78401 and stopped inside the
// nested block of g(); the trees that compile are evaluated against the
// simulated device and printed, directly or through a watch entry.
//
// Byte 0 chooses how:
//   bits 0-1  the scope the text is compiled in: 0 where the device stands
//             (g's nested block), 1 g's outer block, 2 main's body, 3 the
//             start-up code (no source line there)
//   bit 2     evaluate the tree (trees that call a target function are only
//             compiled: a call would start the device)
//   bits 3-5  the radix of the value text (0-4; 5-7 the type's own)
//   bit 6     through a watch entry (compiled, valued, shown) instead
//   bit 7     put the text in braces
// The rest is the text (NUL bytes dropped, at most 255 characters).
//
// An evaluation that writes (assignments, ++ and --) has its words and
// registers put back afterwards, so that every input starts from the same
// device; one that prints for longer than 300 ms gets a user break.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cdb/cdb_eval.h"
#include "cdb/cdb_lookup.h"
#include "cdb/cdb_parse.h"
#include "cdb/cdb_text.h"
#include "cdb/cdb_value.h"
#include "engine/run/run_service.h"
#include "engine/run/watch_list.h"
#include "sim/sim_card.h"
#include "sim/sim_core.h"
#include "support/fuzz_support.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/reg_access.h"

namespace {

// Where the program in seeds/cexpr_program.cld (tests/fixtures/
// cdb_two_files.txt, written by cldgen) has its code and data.
enum : uint32_t {
    G_INNER = 0x18b,     // g's nested block: the stop
    G_OUTER = 0x187,     // g's outer block only
    MAIN_BODY = 0x102,
    START_UP = 0x40,     // no source line
    SAVED_WORDS = 0x1000,   // x and y words 0..$fff: the data and the stack
};
const uint32_t scopes[4] = {0, G_OUTER, MAIN_BODY, START_UP};

sim_core *core() { return sim_card_board()->conv[0].pos[0][0].core; }

// The device as the stop left it.
struct snapshot {
    std::vector<uint32_t> words[2];               // x, y
    std::vector<std::vector<uint32_t>> registers; // per group, 3 words per register
};
snapshot saved;

void take_snapshot() {
    for (int s = 0; s < 2; ++s)
        for (uint32_t a = 0; a < SAVED_WORDS; ++a) saved.words[s].push_back(sim_core_mem_read(core(), s + 1, a));
    const device_type *t = cur_device_type;
    saved.registers.resize((size_t)t->group_count);
    for (int g = 0; g < t->group_count; ++g) {
        int count = t->groups[g].desc->register_count;
        saved.registers[(size_t)g].assign((size_t)count * 3, 0);
        for (int p = 0; p < count; ++p) reg_read(current_device, g, p, &saved.registers[(size_t)g][(size_t)p * 3]);
    }
}

void put_back() {
    for (int s = 0; s < 2; ++s)
        for (uint32_t a = 0; a < SAVED_WORDS; ++a)
            if (sim_core_mem_read(core(), s + 1, a) != saved.words[s][a])
                sim_core_mem_write(core(), s + 1, a, saved.words[s][a]);
    const device_type *t = cur_device_type;
    for (int g = 0; g < t->group_count; ++g)
        for (int p = 0; p < t->groups[g].desc->register_count; ++p) {
            const uint32_t *want = &saved.registers[(size_t)g][(size_t)p * 3];
            uint32_t now[3] = {0, 0, 0};
            reg_read(current_device, g, p, now);
            if (now[0] != want[0] || now[1] != want[1] || now[2] != want[2]) reg_write(current_device, g, p, want);
        }
}

bool writes(const cdb_node *n) {
    if (!n) return false;
    switch (n->op) {
    case CDB_OP_ASSIGN: case CDB_OP_MUL_ASSIGN: case CDB_OP_DIV_ASSIGN: case CDB_OP_MOD_ASSIGN:
    case CDB_OP_ADD_ASSIGN: case CDB_OP_SUB_ASSIGN: case CDB_OP_SHL_ASSIGN: case CDB_OP_SHR_ASSIGN:
    case CDB_OP_AND_ASSIGN: case CDB_OP_XOR_ASSIGN: case CDB_OP_OR_ASSIGN: case CDB_OP_POSTINC:
    case CDB_OP_PREINC: case CDB_OP_POSTDEC: case CDB_OP_PREDEC:
        return true;
    default:
        break;
    }
    for (const cdb_node_link *a = n->args; a; a = a->next)
        if (writes(a->node)) return true;
    return writes(n->left) || writes(n->middle) || writes(n->right);
}

void evaluate(cdb_node *tree, int radix) {
    if (cdb_eval_start(tree) != CDB_EVAL_DONE) return;
    cdb_node *root = cdb_stack_pop();
    if (!root || !root->value) return;
    cdb_value_text(root->value, radix);
    cdb_type_text(root->value);
}

// A long text (a thousand structures read member by member) is stopped by
// a user break, as a user at the screen would stop it.
void user_wait() { fuzz_break_after(300); }
void user_back(bool changed) {
    fuzz_break_cancel();
    cur_device_record->abort = 0;
    if (changed) put_back();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!fuzz_board_start()) std::abort();
    std::filesystem::path program = std::filesystem::path(__FILE__).parent_path() / "seeds" / "cexpr_program.cld";
    if (!fuzz_run_line("load " + program.string()) || !fuzz_run_line("b al p:$18b") || !fuzz_run_line("go"))
        std::abort();
    for (int i = 0; i < 4000 && cur_device_state->running; ++i)
        if (run_service_device(current_device) < 0) cur_device_state->running = 0;
    int g, p;
    uint32_t pc[3] = {0, 0, 0};
    if (!fuzz_run_line("b off") || !reg_find(current_device, "pc", &g, &p) ||
        !reg_read(current_device, g, p, pc) || pc[0] != G_INNER)
        std::abort();
    take_snapshot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const int mode = data[0];
    const int radix = ((mode >> 3) & 7) <= 4 ? (mode >> 3) & 7 : -1;
    std::string text = (mode & 0x80) ? "{" : "";
    for (size_t i = 1; i < size && text.size() < 255; ++i)
        if (data[i]) text += char(data[i]);
    if (mode & 0x80) text += "}";

    int quiet = cdb_set_quiet(1);
    {
        // The scope the names are looked up in: the stop's, or another
        // address's (as a breakpoint condition is compiled).
        std::optional<cdb_scope_pc_guard> guard;
        if (mode & 3) guard.emplace(scopes[mode & 3]);
        if (mode & 0x40) {
            watch_entry *entry = watch_entry_new();
            if (!entry) std::abort();
            entry->number = 1;
            watch_entry_set(entry, text.c_str(), WATCH_C, radix);
            bool changes = entry->tree && writes(watch_tree(entry));
            if ((mode & 4) && entry->tree && !cdb_tree_has_call(watch_tree(entry))) {
                user_wait();
                watch_show_entry(entry);
                user_back(changes);
            }
            watch_entry_free(entry);
        } else if (cdb_node *tree = cdb_parse_expression(text.c_str())) {
            if ((mode & 4) && !cdb_tree_has_call(tree)) {
                user_wait();
                evaluate(tree, radix);
                user_back(writes(tree));
            }
            cdb_free_tree(tree);
        }
    }
    cdb_set_quiet(quiet);
    return 0;
}
