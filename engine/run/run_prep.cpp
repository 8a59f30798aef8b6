// Planting and removing breakpoints around a run.
#include "engine/run/run_prep.h"
#include "engine/session/engine_install.h"

#include <cstdio>
#include <map>
#include <vector>

#include "base/fe.h"
#include "engine/run/run_service.h"
#include "engine/session/scr_screen.h"
#include "platform/clock.h"
#include "target/device.h"
#include "link/link.h"
#include "target/mem_access.h"
#include "target/reg_access.h"

uint32_t step_off_timeout_ms = 5000;

namespace {

enum { REGION_P = 0, UNCONDITIONAL_DEBUG = 0x000200 };
enum owner { OWN_USER = 1, OWN_TEMP, OWN_SEND, OWN_RECEIVE };

struct plant_entry {
    uint32_t address;
    uint32_t original;
    std::vector<std::pair<int, uint32_t>> owners;   // owner, opcode; the last one is in memory
    // With no owner left (a removal that could not put the original word
    // back): the word still planted, for the next removal to take out.
    uint32_t stranded = 0;
};

// The word planted at e's address.
uint32_t planted_word(const plant_entry &e) { return e.owners.empty() ? e.stranded : e.owners.back().second; }

struct run_extra {
    breakpoint temp{};
    std::vector<plant_entry> plants;                  // in plant order
    // Taken out by a put-back whose write was deferred: kept until the
    // writes are known good, to be planted again (stranded) if they fail.
    std::vector<plant_entry> unconfirmed;
};

std::map<const device_state *, run_extra> &extras() {
    static std::map<const device_state *, run_extra> m;
    return m;
}

run_extra &extra() { return extras()[cur_device_state]; }

void on_reset(device_state *s) { extras()[s] = run_extra{}; }
void on_delete(device_state *s) {
    break_free_all();
    extras().erase(s);
}

int read_p(int dev, uint32_t address, uint32_t *word) {
    uint32_t w[2] = {0, 0};
    if (!mem_read(dev, REGION_P, address, w)) return -1;
    *word = w[0] & 0xffffff;
    return 0;
}

int write_p(int dev, uint32_t address, uint32_t word) {
    uint32_t w[2] = {word, 0};
    return mem_write(dev, REGION_P, address, w) ? 0 : -1;
}

int write_verified(int dev, uint32_t address, uint32_t word) {
    uint32_t back = 0;
    if (write_p(dev, address, word) < 0 || read_p(dev, address, &back) < 0) return -1;
    return back == word ? 0 : -1;
}

plant_entry *find_plant(uint32_t address) {
    for (plant_entry &e : extra().plants)
        if (e.address == address) return &e;
    return nullptr;
}

// Plants opcode at address for owner; the original word is saved the first
// time the address is planted (`known`: the word the caller has just read
// there, else it is read).
int plant(int dev, uint32_t address, int who, uint32_t opcode, uint32_t *original, const uint32_t *known = nullptr) {
    plant_entry *e = find_plant(address);
    if (!e) {
        plant_entry fresh{address, 0, {}};
        if (known)
            fresh.original = *known & 0xffffff;
        else if (read_p(dev, address, &fresh.original) < 0)
            return -1;
        if (write_verified(dev, address, opcode) < 0) {
            write_p(dev, address, fresh.original);
            return -1;
        }
        fresh.owners.push_back({who, opcode});
        extra().plants.push_back(fresh);
        *original = fresh.original;
        return 0;
    }
    if (planted_word(*e) != opcode && write_verified(dev, address, opcode) < 0) {
        write_p(dev, address, planted_word(*e));
        return -1;
    }
    e->owners.push_back({who, opcode});
    *original = e->original;
    return 0;
}

// Reads the word at every planted address, newest first: what the removal
// checks before it puts a program word back.  (As it stands, for a start
// that notes these reads behind its status; the removal makes them as a
// group.)
void read_planted(int dev, std::vector<uint32_t> *words, std::vector<int> *read) {
    const std::vector<plant_entry> &plants = extra().plants;
    for (size_t i = plants.size(); i-- > 0;) {
        uint32_t word = 0;
        const int ok = read_p(dev, plants[i].address, &word) == 0;
        if (words) words->push_back(word);
        if (read) read->push_back(ok);
    }
}

// Takes owner `who` off every address (all owners when who is 0), newest
// first; an address nobody holds any more gets its original word back where
// the debug instruction is still present.  The words are all read first, so
// that the reads go out together (no write comes between them).
int unplant(int dev, int who) {
    int result = 0;
    std::vector<plant_entry> &plants = extra().plants;
    std::vector<uint32_t> words;
    std::vector<int> read;
    // One group: where the link carries several requests at once, the reads
    // of every planted word go out together (or are taken from a start that
    // sent them ahead), however many breakpoints there are.
    link_grouped([&] {
        words.clear();
        read.clear();
        read_planted(dev, &words, &read);
        return 0;
    });
    for (size_t i = plants.size(), n = 0; i-- > 0; ++n) {
        plant_entry &e = plants[i];
        uint32_t in_memory = planted_word(e);
        for (size_t k = e.owners.size(); k-- > 0;)
            if (who == 0 || e.owners[k].first == who) e.owners.erase(e.owners.begin() + (long)k);
        e.stranded = in_memory;
        const uint32_t word = words[n];
        if (!read[n]) {
            result = -1;
            continue;
        }
        if (e.owners.empty()) {
            // A put-back that fails is tried once more, so that a passing
            // fault leaves no debug word in the program; the failure is
            // reported all the same.
            if (word == in_memory && write_p(dev, e.address, e.original) < 0) {
                result = -1;
                if (write_p(dev, e.address, e.original) < 0) continue;
            }
            if (word == in_memory && link_defers_writes()) extra().unconfirmed.push_back(e);
            plants.erase(plants.begin() + (long)i);
        } else if (word == in_memory && e.owners.back().second != in_memory) {
            if (write_p(dev, e.address, e.owners.back().second) < 0) result = -1;
        }
    }
    return result;
}

// Whether a stop of this go at any planted address ends the run: every
// planted address is a user's breakpoint that halts on its first hit, with
// no condition, count or other action.  Such a stop removes them all.
bool every_stop_halts() {
    const device_state *st = cur_device_state;
    if (!st || st->run_kind != RUN_GO || st->until_break != 0 || extra().plants.empty())
        return false;
    for (const plant_entry &e : extra().plants)
        for (const auto &owner : e.owners)
            if (owner.first != OWN_USER) return false;
    for (const breakpoint *bp = st->breakpoints; bp; bp = bp->next) {
        if (!bp->enabled || !break_is_software(bp)) continue;
        if (bp->action != BREAK_ACT_H || bp->count > 1 || bp->condition[0] || bp->c_condition ||
            bp->opcode != UNCONDITIONAL_DEBUG)
            return false;
    }
    return true;
}

// What a polled start posts behind its status: the stop's register reads,
// and when the stop will end the run, the removal's reads of the planted
// words.  Wrong guesses cost only replies that are dropped.
int stop_reads_ahead(int dev, int after_go) {
    reg_stop_reads_ahead(dev);
    if (after_go && dev == current_device && every_stop_halts()) read_planted(dev, nullptr, nullptr);
    return 0;
}
// When deferred writes failed, a program word taken for put back may not
// be: its address is planted again, stranded, and its removal tried once
// more (as a failed put-back is where each write is checked on its own),
// now that writes are made one by one.  Nothing is written where the debug
// word is no longer found.
enum { NO_OWNER = -1 };
void removal_settled(int failed) {
    if (!cur_device_state) return;
    std::vector<plant_entry> back;
    back.swap(extra().unconfirmed);
    if (!failed || back.empty()) return;
    for (const plant_entry &e : back)
        if (!find_plant(e.address)) extra().plants.push_back(e);
    unplant(current_device, NO_OWNER);
}


int control_register(int dev, const char **name) {
    int g = 0, p = 0;
    *name = reg_find(dev, "qscr", &g, &p) ? "qscr" : "qcr";
    return 1;
}

}  // namespace

breakpoint *temp_break() { return &extra().temp; }

int run_is_planted(uint32_t address) { return find_plant(address) != nullptr; }

int run_planted_count() { return (int)extra().plants.size(); }

int run_reg_read(int dev, const char *name, uint32_t *value) {
    int g = 0, p = 0;
    uint32_t v[3] = {0, 0, 0};
    if (!reg_find(dev, name, &g, &p) || !reg_read(dev, g, p, v)) return 0;
    *value = v[0];
    return 1;
}

int run_reg_write(int dev, const char *name, uint32_t value) {
    int g = 0, p = 0;
    const uint32_t v[3] = {value, 0, 0};
    return reg_find(dev, name, &g, &p) && reg_write(dev, g, p, v) ? 1 : 0;
}

int step_off_break(int dev) {
    const char *control = nullptr;
    control_register(dev, &control);
    uint32_t kept = 0;
    if (!run_reg_read(dev, control, &kept)) return -1;
    if (!(dev_caps() & CAP_CORE_OTHER_A)) cur_device_record->pc_written = 0;
    if (!link_step_polled(dev, 1)) return -1;
    uint64_t start = clock_now_ms();
    for (long polls = 0;; ++polls) {
        int r = link_poll_stop(dev);
        if (r < 0) return -1;
        if (r == 1) break;
        if (poll_user_break()) break;
        if (clock_now_ms() - start > step_off_timeout_ms || polls > 1000000) return -1;
    }
    if (!dev_read_registers(dev)) return -1;
    return run_reg_write(dev, control, kept) ? 0 : -1;
}

int run_step_over_plant(int dev, uint32_t address, const std::function<void()> &with_original) {
    plant_entry *e = find_plant(address);
    if (!e) {
        if (with_original) with_original();
        return step_off_break(dev);
    }
    uint32_t original = e->original, opcode = planted_word(*e);
    // Where the link defers writes, the control register's restore after the
    // step and the debug word go out together, checked by the read-back; the
    // step waits for the original word's write to be known good.
    link_defer_scope deferred;
    if (write_p(dev, address, original) < 0) return -1;
    // The program's word is in place (its address took the opcode and read
    // it back when planted): the step's REP check need not read it again.
    link_note_p_word(dev, address, original);
    if (with_original) with_original();
    if (step_off_break(dev) < 0) {
        write_p(dev, address, opcode);
        return -1;
    }
    if (write_verified(dev, address, opcode) < 0) return -1;
    return deferred.end() ? 0 : -1;
}

int break_plant_software_over(int dev, breakpoint *bp, const uint32_t *words) {
    if (bp->remaining == 0) bp->remaining = bp->count;
    // Every software breakpoint plants the unconditional debug instruction:
    // a conditional one whose condition fails would run on past the
    // program's instruction it replaced.  Stop servicing tests the
    // breakpoint's condition code at the stop instead.
    uint32_t original = 0;
    if (plant(dev, bp->address, OWN_USER, UNCONDITIONAL_DEBUG, &original, &words[0]) < 0) return -1;
    bp->saved_word = original;
    bp->planted = 1;
    return 0;
}

// Plants the software breakpoints bps (in list order) as groups rather than
// one by one: the words at every address not planted yet are read first
// (one group), then the debug words are written (deferred where the link
// defers writes), then every written address is read back (one group).
// Where the link carries several requests at once that is a few round trips
// whatever the number of breakpoints; elsewhere the same requests go one by
// one.  Every address written is in the plant table before it is read back,
// so a refusal's removal restores whatever took the debug word.  -1 with
// *failed the first breakpoint that could not be planted.
int break_plant_software_all(int dev, const std::vector<breakpoint *> &bps, breakpoint **failed) {
    std::vector<uint32_t> fresh;               // addresses not planted yet, each once
    std::map<uint32_t, size_t> fresh_at;
    for (const breakpoint *bp : bps)
        if (!find_plant(bp->address) && fresh_at.emplace(bp->address, fresh.size()).second)
            fresh.push_back(bp->address);
    std::vector<uint32_t> words(3 * fresh.size());
    size_t read_ok = 0;
    link_grouped([&] {
        for (read_ok = 0; read_ok < fresh.size(); ++read_ok)
            if (!mem_read_block(dev, REGION_P, fresh[read_ok], 3, &words[3 * read_ok])) return -1;
        return 0;
    });
    if (read_ok < fresh.size()) {
        for (breakpoint *bp : bps)
            if (bp->address == fresh[read_ok]) {
                *failed = bp;
                break;
            }
        return -1;
    }
    std::vector<uint32_t> written;
    std::vector<breakpoint *> written_by;
    for (breakpoint *bp : bps) {
        if (bp->remaining == 0) bp->remaining = bp->count;
        // Every software breakpoint plants the unconditional debug
        // instruction (see break_plant_software_over).
        plant_entry *e = find_plant(bp->address);
        if (!e) {
            extra().plants.push_back(plant_entry{bp->address, words[3 * fresh_at[bp->address]] & 0xffffff, {}});
            e = &extra().plants.back();
        }
        const bool write = planted_word(*e) != UNCONDITIONAL_DEBUG;
        e->owners.push_back({OWN_USER, UNCONDITIONAL_DEBUG});
        bp->saved_word = e->original;
        bp->planted = 1;
        if (!write) continue;
        if (write_p(dev, bp->address, UNCONDITIONAL_DEBUG) < 0) {
            *failed = bp;
            return -1;
        }
        written.push_back(bp->address);
        written_by.push_back(bp);
    }
    std::vector<uint32_t> back(written.size());
    size_t back_ok = 0;
    link_grouped([&] {
        for (back_ok = 0; back_ok < written.size(); ++back_ok)
            if (read_p(dev, written[back_ok], &back[back_ok]) < 0) return -1;
        return 0;
    });
    for (size_t i = 0; i < written.size(); ++i)
        if (i >= back_ok || back[i] != UNCONDITIONAL_DEBUG) {
            *failed = written_by[i];
            return -1;
        }
    return 0;
}

int break_plant_software(int dev, breakpoint *bp) {
    uint32_t words[3];
    if (!mem_read_block(dev, REGION_P, bp->address, 3, words)) return -1;
    return break_plant_software_over(dev, bp, words);
}

int break_plant_hardware(int dev, breakpoint *bp) {
    const char *control = nullptr;
    control_register(dev, &control);
    uint32_t value = 0;
    if (!run_reg_read(dev, control, &value)) return -1;
    // With a condition every match stops and the engine tests it; without
    // one the debug port counts the occurrences itself.
    uint32_t counter = 0;
    if (!bp->condition[0]) {
        counter = bp->count > 0 ? (uint32_t)(bp->count - 1) : 0;
        bp->remaining = 0;
    }
    uint32_t first = bp->address;
    uint32_t second = bp->end_address ? bp->end_address : bp->address;
    uint32_t control_bits = (bp->kind >> 8) & 0xff;
    int compare2 = bp->compare2, combine = bp->combine;
    if (bp->reserved == 1 && bp->compare == BREAK_CMP_EQ && bp->compare2 == BREAK_CMP_EQ) {
        // A block with the default compares: inside first..last.  The
        // comparators are literal and 24 bits wide, so the block is
        // "> first-1 and < last+1"; an end at 0 or at the top of the space
        // has no neighbour there and leaves that side open.
        const uint32_t top = 0xffffff;
        const uint32_t access2 = (control_bits >> 6) & 3;
        const bool low_open = first == 0, high_open = second >= top;
        int compare1 = BREAK_CMP_GT;
        compare2 = BREAK_CMP_LT;
        combine = BREAK_AND;
        if (low_open && high_open) {
            first = second = 0;   // "!= 0 or == 0": every address
            compare1 = BREAK_CMP_NE;
            compare2 = BREAK_CMP_EQ;
            combine = BREAK_OR;
        } else if (low_open) {
            first = second = second + 1;
            compare1 = BREAK_CMP_LT;
        } else if (high_open) {
            first = second = first - 1;
            compare2 = BREAK_CMP_GT;
        } else {
            first -= 1;
            second += 1;
        }
        control_bits = (control_bits & 0x0f) | (uint32_t)compare1 << 4 | access2 << 6;
    }
    uint32_t qbcr = control_bits | (uint32_t)compare2 << 8 | (uint32_t)combine << 10;
    if (!run_reg_write(dev, "qmlr0", first) || !run_reg_write(dev, "qmlr1", second) ||
        !run_reg_write(dev, "qmbc", counter) || !run_reg_write(dev, "qbcr", qbcr))
        return -1;
    bp->planted = 1;
    return 0;
}

int hostio_plant_one(int dev, uint32_t address, uint32_t *saved_word) {
    uint32_t words[3];
    if (!mem_read_block(dev, REGION_P, address, 3, words)) return -1;
    int who = address == cur_device_state->send_address ? OWN_SEND : OWN_RECEIVE;
    if (plant(dev, address, who, UNCONDITIONAL_DEBUG, saved_word, &words[0]) < 0) return -1;
    cur_device_state->hostio_opcode = UNCONDITIONAL_DEBUG;
    return 0;
}

int hostio_plant(int dev) {
    device_state *st = cur_device_state;
    if (st->send_address && hostio_plant_one(dev, st->send_address, &st->send_saved_word) < 0) return -1;
    if (st->receive_address && st->receive_address != st->send_address &&
        hostio_plant_one(dev, st->receive_address, &st->receive_saved_word) < 0)
        return -1;
    st->hostio_planted = 1;
    return 0;
}

static int hostio_restore(int dev) {
    device_state *st = cur_device_state;
    int r = unplant(dev, OWN_SEND) | unplant(dev, OWN_RECEIVE);
    st->hostio_planted = 0;
    return r < 0 ? -1 : 0;
}

int temp_break_plant(int dev, uint32_t address) {
    breakpoint *t = temp_break();
    *t = breakpoint{};
    t->number = 0;
    t->kind = BREAK_SOFTWARE_P;
    t->address = address;
    t->count = t->remaining = 1;
    t->enabled = 1;
    t->opcode = UNCONDITIONAL_DEBUG;
    uint32_t pc = 0;
    if (run_reg_read(dev, "pc", &pc) && pc == address && run_step_over_plant(dev, address) < 0) {
        fe_report_error("Unable to install temporary breakpoint");
        return -1;
    }
    uint32_t words[3];
    uint32_t original = 0;
    if (!mem_read_block(dev, REGION_P, address, 3, words) ||
        plant(dev, address, OWN_TEMP, t->opcode, &original, &words[0]) < 0) {
        t->enabled = 0;
        fe_report_error("Unable to install temporary breakpoint");
        return -1;
    }
    t->saved_word = original;
    t->planted = 1;
    if (cur_device_state->hostio_enabled && !cur_device_state->hostio_planted && hostio_plant(dev) < 0) {
        fe_report_error("Unable to initialize Host IO");
        break_remove_all(dev);
        return -1;
    }
    return 0;
}

int temp_break_remove(int dev) {
    breakpoint *t = temp_break();
    int r = unplant(dev, OWN_TEMP);
    t->enabled = 0;
    t->planted = 0;
    if (cur_device_state->hostio_planted && hostio_restore(dev) < 0) r = -1;
    return r;
}

int break_clear_hardware(int dev) {
    const char *control = nullptr;
    control_register(dev, &control);
    if (!run_reg_write(dev, "qbcr", 0)) return 0;
    return run_reg_write(dev, control, 0);
}

int break_remove_all(int dev) {
    int r = unplant(dev, 0);
    for (breakpoint *bp = cur_device_state->breakpoints; bp; bp = bp->next) bp->planted = 0;
    if (!break_clear_hardware(dev)) r = -1;
    cur_device_state->hostio_planted = 0;
    breakpoint *t = temp_break();
    t->enabled = 0;
    t->planted = 0;
    return r;
}

// For engine_install (engine/session/engine_install.h).
void run_prep_dev_reset(device_state *st) { on_reset(st); }
void run_prep_dev_delete(device_state *st) { on_delete(st); }
void run_prep_offer_link_hooks() {
    link_stop_reads = stop_reads_ahead;
    link_defer_settled = removal_settled;
}
