// The asm and disassemble commands: single instructions assembled into
// target memory (from the line or interactively under the "Change: "
// prompt), and memory listed as instructions page by page.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/cmdline/arg_classify.h"
#include "engine/cmdline/cmd_commands.h"
#include "engine/cmdline/cmd_tokenize.h"
#include "engine/commands/datacmd_shared.h"
#include "base/fe.h"
#include "engine/session/fe_engine.h"
#include "engine/format/fmt_value.h"
#include "engine/session/scr_screen.h"
#include "engine/session/input_line.h"
#include "instr/asm_line.h"
#include "instr/asm_result.h"
#include "instr/errmsg.h"
#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/reg_access.h"
#include "link/link.h"

namespace {

enum { KEY_ENTER = 13, KEY_ESC = 27, KEY_CTRL_N = 14, KEY_CTRL_U = 21, PROTECTED_CHARS = 8 };

// What the matcher found for the executor.
struct asm_args {
    int byte_wide = 0;
    int row = -1;          // region row of the address
    uint32_t address = 0;
};
asm_args args;

void report(const char *text) {
    set_error_message_raw(text);
    fe_report_error(text);
}

bool token_is(int n, const char *word) {
    if (n > command_line.count) return false;
    return std::strcmp(command_line.lower + command_line.offsets[n], word) == 0 ||
           strcasecmp(cmd_token_text(n), word) == 0;
}

// The pc as a program-space address: its region row, or -1.
int program_row(uint32_t *address) {
    int g, p;
    uint32_t w[3] = {0, 0, 0};
    if (!reg_find(current_device, "pc", &g, &p) || !reg_read(current_device, g, p, w)) {
        report("Error reading register");
        return -1;
    }
    int row = mem_find_region(0, w[0]);
    if (row < 0) {
        for (int i = 0; i < cur_device_type->region_count; ++i)
            if (cur_device_type->regions[i].code == 0) row = i;
    }
    *address = w[0];
    return row;
}

// Assembles through the type's core operation; the 78400 assembler when the
// type leaves the slot empty.
void assemble(const char *text, uint32_t pc) {
    asm_output.word_count = 0;
    if (cur_core_record && cur_core_record->assemble_line) cur_core_record->assemble_line(text, pc);
    else asm_encode_line(text, pc);
}

// Writes the assembled words at address, s locations apart (s the result of
// the first write); the number of locations written, or -1 after a report.
long write_words(int code, uint32_t address, uint32_t mask) {
    uint32_t step = 0, at = address;
    for (int i = 0; i < asm_output.word_count; ++i) {
        int used = mem_op_write_byte_word(code, at, asm_output.words[i], args.byte_wide);
        if (used <= 0) {
            report("Error writing memory");
            return -1;
        }
        if (i == 0) step = (uint32_t)used;
        at = (at + step) & mask;
    }
    return (long)step * asm_output.word_count;
}

// "b": the byte-wide option; then an optional address (a mnemonic is text).
int match_prefix(int n) {
    args = asm_args{};
    if (token_is(n, "b")) {
        command_line.kinds[n] = TK_KEYWORD;
        args.byte_wide = 1;
        ++n;
    }
    return n;
}

bool is_mnemonic(int n) {
    std::string word = cmd_token_text(n);
    if (word.size() >= ASM_MNEMONIC_MAX) return false;
    for (char &c : word) c = (char)std::tolower((unsigned char)c);
    return asm_search_table(word.c_str()) >= 0;
}

// ---- asm ---------------------------------------------------------------------------

void cmd_asm_line(char *) {
    int code = cur_device_type->regions[args.row].code;
    uint32_t mask = datacmd_region_mask(args.row);
    if (write_words(code, args.address & mask, mask) < 0) return;
    if (cur_device_state->view_mode == 1 && sess_location_display) sess_location_display(current_device);
}

void cmd_asm(char *) {
    cur_device_state->view_mode = 0;
    int row = args.row;
    int code = cur_device_type->regions[row].code;
    uint32_t mask = datacmd_region_mask(row);
    uint32_t address = args.address & mask;
    uint32_t probe;
    if (mem_op_read_byte_word(code, address, &probe, args.byte_wide) <= 0) {
        report("Error reading memory");
        return;
    }
    cur_device_state->current_address = address;
    show_help_line("{CR}=assemble   {^U}=previous addr   {^N}=next addr   {ESC}=exit assembler");
    // A text the assembler refused comes back as typed, so that a slip in a
    // long instruction is mended rather than typed anew.
    subprompt_item item;
    const char *line = item.line;
    for (;;) {
        std::string dasm;
        int n = format_dasm_line(code, address, dasm, args.byte_wide);
        if (n < 0) break;
        if (n < 1) n = 1;
        size_t eq = dasm.find("= ");
        std::string shown = eq == std::string::npos ? dasm : dasm.substr(eq + 2);
        // Labels after " ;" are no part of the instruction text.
        size_t semi = shown.find(" ;");
        if (semi != std::string::npos) shown.resize(semi);
        while (!shown.empty() && shown.back() == ' ') shown.pop_back();
        char fresh[LINE_BUFFER];
        std::snprintf(fresh, sizeof fresh, "Change: %s", shown.c_str());
        std::string original = fresh;
        int key = item.edit(fresh, PROTECTED_CHARS, "assemble");
        if (key == KEY_ESC) break;
        uint32_t step = args.byte_wide ? 3 : 1;
        if (key == KEY_CTRL_U) {
            address = (address - 1) & mask;
        } else if (key == KEY_CTRL_N) {
            address = (address + (uint32_t)n * step) & mask;
        } else if (key == KEY_ENTER) {
            if (original == line) {
                address = (address + (uint32_t)n * step) & mask;
            } else {
                const char *text = line + PROTECTED_CHARS;
                assemble(text, address);
                if (asm_output.word_count < 0) {
                    item.refuse(error_message());
                    continue;
                }
                if (asm_output.word_count == 0) continue;
                long written = write_words(code, address, mask);
                if (written < 0) break;
                std::string field = dasm.substr(0, dasm.find(' '));
                std::string out = "asm " + field + " " + text;
                for (char &c : out) c = (char)std::tolower((unsigned char)c);
                // Braces in the text would switch highlighting: write them literally.
                std::string marked;
                for (char c : out) {
                    if (c == '{' || c == '}') marked += '$';
                    marked += c;
                }
                fe_sess_print(marked.c_str(), 0);
                fe_update_windows(current_device, 0);   // windows showing the words
                address = (address + (uint32_t)written) & mask;
            }
        }
        cur_device_state->current_address = address;
    }
    show_help_line("");
}

// ---- disassemble -----------------------------------------------------------------

// The words of a listing, read ahead in whole packets of the packet link
// (LINK_BLOCK_BYTES bytes of 3-byte words): a long listing costs one block
// transaction per packet instead of one per instruction.  Each instruction
// sees the four addresses a block read at its own address would give; the
// window never reaches past the last address such a read reaches (the
// region's top + 3), nor further than the listing can still need.
class listing_words {
  public:
    listing_words(int code, uint32_t mask, int per_address)
        : code_(code), mask_(mask), per_(per_address), words_((size_t)CHUNK * (size_t)per_address) {}

    // The words from address on; `needed` bounds the addresses the rest of
    // the listing can use (at least 4).  Null when the read failed.
    const uint32_t *at(uint32_t address, uint64_t needed) {
        uint64_t a = address;
        if (a < start_ || a + LOOK > start_ + have_) {
            uint64_t keep = 0;
            if (a >= start_ && a < start_ + have_) {
                // The last few words were read already: move them to the front.
                keep = start_ + have_ - a;
                std::memmove(words_.data(), words_.data() + (size_t)(a - start_) * (size_t)per_,
                             (size_t)keep * (size_t)per_ * sizeof(uint32_t));
            }
            start_ = a;
            have_ = keep;
            uint64_t top = (uint64_t)mask_ + LOOK;   // one past the last address a read reaches
            uint64_t want = std::max<uint64_t>(needed, LOOK);
            uint64_t count = std::min<uint64_t>({(uint64_t)CHUNK, want, top - a});
            if (count > keep && !fill(a + keep, count - keep)) {
                // Where a long read fails, the instruction's own four words
                // may still be readable: fail where a read of those fails.
                count = std::min<uint64_t>(LOOK, top - a);
                if (count > keep && !fill(a + keep, count - keep)) {
                    have_ = 0;
                    return nullptr;
                }
            }
            have_ = std::max(count, keep);
        }
        return words_.data() + (size_t)(a - start_) * (size_t)per_;
    }

  private:
    enum { LOOK = 4, CHUNK = LINK_BLOCK_BYTES / 3 };

    bool fill(uint64_t from, uint64_t count) {
        return mem_op_read_block(code_, (uint32_t)from, (int)count,
                                 words_.data() + (size_t)(from - start_) * (size_t)per_) != 0;
    }

    int code_;
    uint32_t mask_;
    int per_;
    std::vector<uint32_t> words_;
    uint64_t start_ = 0, have_ = 0;
};

void print_listing_line(const std::string &line) {
    int width = screen_columns - 1;
    if (width < 1 || (int)line.size() <= width) {
        fe_sess_print_raw(line.c_str(), 0);
        return;
    }
    fe_sess_print_raw(line.substr(0, (size_t)width).c_str(), 0);
    fe_sess_print_raw(line.substr((size_t)width).c_str(), 0);
}

void cmd_disassemble(char *) {
    cur_device_state->view_mode = 0;
    int row;
    uint32_t address;
    int n = 2 + args.byte_wide;
    char kind = n <= command_line.count ? command_line.kinds[n] : 0;
    bool given = kind == TK_ADDRESS || kind == TK_RANGE || kind == TK_ADDR_COUNT;
    if (given) {
        row = command_line.values[n].group_index;
        address = command_line.values[n].lo;
        cur_device_state->dasm_space = row;
    } else if (cur_device_state->dasm_continue) {
        row = cur_device_state->dasm_space;
        address = cur_device_state->dasm_address;
    } else {
        row = program_row(&address);
        if (row < 0) return;
        cur_device_state->dasm_space = row;
    }
    if (row < 0 || row >= cur_device_type->region_count) return;
    int code = cur_device_type->regions[row].code;
    uint32_t mask = datacmd_region_mask(row);
    address &= mask;
    uint32_t probe;
    if (mem_op_read_byte_word(code, address, &probe, args.byte_wide) <= 0) {
        report("Error reading memory");
        return;
    }
    // Extent: a page, a count, or until the end address is covered.
    long lines_left = -1, count_left = -1;
    uint64_t span = 0;
    if (kind == TK_ADDR_COUNT) {
        count_left = (long)(((command_line.values[n].hi - command_line.values[n].lo) & mask) + 1);
    } else if (kind == TK_RANGE) {
        span = (uint64_t)((command_line.values[n].hi - address) & mask) + 1;
    } else {
        lines_left = prompt_row - 1 > 0 ? prompt_row - 1 : 1;
    }
    uint64_t walked = 0;
    int printed = 0;
    // Byte-wide memory is read through its own access, word by word.
    dasm_line_state state;
    bool state_read = args.byte_wide || format_dasm_state(state);
    int per_address = (cur_device_type->regions[row].value_format & FMT_TWO_WORDS) ? 2 : 1;
    listing_words window(code, mask, per_address);
    std::string line;
    while (state_read) {
        int words;
        if (args.byte_wide) {
            words = format_dasm_line(code, address, line, args.byte_wide);
        } else {
            // Addresses the rest of the listing can still read: an instruction
            // is at most 4 words.
            uint64_t needed = lines_left >= 0 ? (uint64_t)lines_left * 4
                              : count_left >= 0 ? (uint64_t)count_left * 4
                                                : span - walked + 3;
            const uint32_t *at = window.at(address, needed);
            if (!at) {
                report("Error reading memory");
                break;
            }
            words = format_dasm_words(code, address, at, state, line);
        }
        if (words < 0) break;
        if (words < 1) words = 1;
        print_listing_line(line);
        int rows = screen_columns > 1 && (int)line.size() > screen_columns - 1 ? 2 : 1;
        uint32_t step = (uint32_t)words * (args.byte_wide ? 3u : 1u);
        address = (address + step) & mask;
        walked += step;
        printed += rows;
        if (lines_left >= 0) {
            lines_left -= rows;
            if (lines_left <= 0) break;
        } else if (count_left >= 0) {
            if (--count_left <= 0) break;
        } else if (walked >= span) {
            break;
        }
        if (prompt_row > 0 && printed >= prompt_row) {
            printed = 0;
            fe_scr_redraw();
            scr_hold();
            if (poll_user_break()) break;
        }
    }
    cur_device_state->dasm_address = address;
    cur_device_state->dasm_continue = 1;
}

}  // namespace

command_variant cmd_asm_variants[2] = {
    {cmd_asm, VARIANT_INTERACTIVE},
    {cmd_asm_line, 0},
};

// A device list where asm takes one device would be read as the
// instruction's mnemonic: the list is refused for what it is.
bool device_list_given(int n) {
    const char *word = cmd_token_lower(n);
    if (std::strncmp(word, "dv", 2) != 0) return false;
    const int count = command_line.device_count;
    int devices[DEVICE_LIST_MAX];
    std::memcpy(devices, command_line.devices, sizeof devices);
    const bool list = arg_device_list(n) != 0;
    command_line.device_count = count;
    std::memcpy(command_line.devices, devices, sizeof devices);
    return list;
}

command_variant *cmd_match_asm() {
    if (command_line.count >= 2 && device_list_given(2)) {
        set_error_message_raw("Command accepts one device only");
        command_line.error_offset = command_line.offsets[2];
        command_line.kinds[2] = TK_UNKNOWN;
        return nullptr;
    }
    int n = match_prefix(2);
    int count = command_line.count;
    bool has_address = false;
    if (n <= count && !is_mnemonic(n)) {
        set_error_message_raw("");
        if (arg_address(n)) {
            has_address = true;
            args.row = command_line.values[n].group_index;
            args.address = command_line.values[n].lo;
            ++n;
        } else if (n == count && std::strchr(cmd_token_text(n), ':')) {
            // A lone token with a space prefix was meant as an address.
            if (!error_message()[0]) {
                set_error_message_raw("Invalid parameter");
                command_line.error_offset = command_line.offsets[n];
            }
            return nullptr;
        }
    }
    if (!has_address) {
        args.row = program_row(&args.address);
        if (args.row < 0) {
            command_line.error_offset = command_line.offsets[n <= count ? n : count];
            return nullptr;
        }
    }
    args.address &= datacmd_region_mask(args.row);
    cur_device_state->current_address = args.address;
    if (n > count) return &cmd_asm_variants[0];
    std::string text = cmd_rest_of_line(n, REST_AS_TYPED);
    assemble(text.c_str(), args.address);
    if (asm_output.word_count < 0) {
        set_error_message_raw(error_message());
        command_line.error_offset = command_line.offsets[n];
        command_line.kinds[n] = TK_UNKNOWN;
        return nullptr;
    }
    for (int i = n; i <= count; ++i) command_line.kinds[i] = TK_MODE;
    return &cmd_asm_variants[1];
}

command_variant cmd_disassemble_variants[1] = {{cmd_disassemble, 0}};

command_variant *cmd_match_disassemble() {
    int n = match_prefix(2);
    if (n <= command_line.count) {
        set_error_message_raw("");
        if (!arg_address_block(n)) {
            if (!error_message()[0]) {
                set_error_message_raw("Invalid parameter");
                command_line.error_offset = command_line.offsets[n];
            }
            return nullptr;
        }
        if (!arg_end(n + 1)) return nullptr;
    }
    return &cmd_disassemble_variants[0];
}
