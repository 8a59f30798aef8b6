// A recording stand-in for the link transfers of register and memory access:
// a target with memory in p, x and y, core, debug-port and packet registers,
// and a log of every transfer in order.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "target/mem_link.h"

struct fake_target {
    std::map<std::pair<int, uint32_t>, uint32_t> memory;   // (space, address)
    uint32_t core[100] = {};
    uint32_t qrix[40] = {};
    std::map<int, uint32_t> packet;                         // packet register numbering
    std::vector<std::string> log;
    int packet_mode = 0;
    int fail_space = -1;                                    // memory transfers of it fail
    bool fail_core = false;
    int pll_waits = 0;

    static fake_target &get() {
        static fake_target t;
        return t;
    }
    static void add(const char *what, int dev, int a, uint32_t b, int count) {
        get().log.push_back(std::string(what) + " dv" + std::to_string(dev) + " " +
                            std::to_string(a) + " " + std::to_string(b) + " #" +
                            std::to_string(count));
    }

    static int read_core(int dev, int first, int count, uint32_t *w) {
        add("rc", dev, first, 0, count);
        if (get().fail_core) return -1;
        for (int i = 0; i < count; ++i) w[i] = get().core[first + i];
        return 0;
    }
    static int write_core(int dev, int first, int count, const uint32_t *w) {
        add("wc", dev, first, w[0], count);
        if (get().fail_core) return -1;
        for (int i = 0; i < count; ++i) get().core[first + i] = w[i];
        return 0;
    }
    static int read_qrix(int dev, int first, int count, uint32_t *w) {
        add("rq", dev, first, 0, count);
        for (int i = 0; i < count; ++i) w[i] = get().qrix[first + i];
        return 0;
    }
    static int write_qrix(int dev, int first, int count, const uint32_t *w) {
        add("wq", dev, first, w[0], count);
        for (int i = 0; i < count; ++i) get().qrix[first + i] = w[i];
        return 0;
    }
    static int read_packet(int dev, int number, uint32_t *w) {
        add("rp", dev, number, 0, 1);
        auto it = get().packet.find(number);
        if (it == get().packet.end()) return -1;
        *w = it->second;
        return 0;
    }
    static int write_packet(int dev, int number, uint32_t w) {
        add("wp", dev, number, w, 1);
        if (get().fail_core) return -1;
        get().packet[number] = w;
        return 0;
    }
    static int read_memory(int dev, int space, uint32_t address, int count, uint32_t *w) {
        add("rm", dev, space, address, count);
        if (space == get().fail_space) return -1;
        for (int i = 0; i < count; ++i) w[i] = get().memory[{space, address + (uint32_t)i}];
        return 0;
    }
    static int write_memory(int dev, int space, uint32_t address, int count, const uint32_t *w) {
        add("wm", dev, space, address, count);
        if (space == get().fail_space) return -1;
        for (int i = 0; i < count; ++i) get().memory[{space, address + (uint32_t)i}] = w[i];
        return 0;
    }
    static int fill_memory(int dev, int space, uint32_t address, int count, uint32_t value) {
        add("fm", dev, space, address, count);
        if (space == get().fail_space) return -1;
        for (int i = 0; i < count; ++i) get().memory[{space, address + (uint32_t)i}] = value;
        return 0;
    }
    // The registers the doors reach differently, as each door reaches them:
    // the packet door's pc and id code are numbered registers (80, 79: the
    // id code read as the debug port's register 34) and its block has no
    // slot for some core registers or the mapped ones; on the direct door a
    // write of ssh pushes, so sp is stepped back first.
    static int read_pc(int dev, uint32_t *w) { return get().packet_mode ? read_packet(dev, 80, w) : 1; }
    static int write_pc(int dev, uint32_t w) { return get().packet_mode ? write_packet(dev, 80, w) : 1; }
    static int read_idcode(int dev, uint32_t *w) { return get().packet_mode ? read_qrix(dev, 34, 1, w) : 1; }
    static int ssh_room(int dev) {
        if (get().packet_mode) return 0;
        uint32_t sp = 0;
        if (read_core(dev, 38, 1, &sp) != 0) return -1;
        if (sp == 0) return 1;
        uint32_t below = sp - 1;
        return write_core(dev, 38, 1, &below);
    }
    static int block_holds(int number, int mapped) {
        if (!get().packet_mode) return 1;
        switch (number) {
        case 0: case 4: case 8: case 9: case 29: case 42: case 45: return 0;
        default: return !mapped;
        }
    }
    static void pll() { ++get().pll_waits; }

    // A fresh target, installed as the link.
    static fake_target &install() {
        get() = fake_target();
        mem_link = {read_core, write_core, read_qrix, write_qrix, read_pc, write_pc, read_idcode, ssh_room,
                    read_memory, write_memory, fill_memory, block_holds, pll,
                    nullptr};  // no stack walk: sp is moved level by level
        return get();
    }
};
