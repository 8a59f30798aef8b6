// The port layer: which card handler each port address reaches, for cards
// with an offset dispatch, with handlers of their own per port, or a mix,
// at bases that cover the three link ports wholly, partly or not at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/port.h"

namespace {

// Every access a card's handlers see, as "in OFFSET" / "out OFFSET VALUE",
// tagged with the way it arrived ("any" through in/out, "own" through the
// port's own handler).
struct seen_card {
    std::vector<std::string> log;
    uint8_t answer = 0x40;
};

uint8_t any_in(void *ctx, int offset) {
    seen_card *c = (seen_card *)ctx;
    c->log.push_back("any in " + std::to_string(offset));
    return (uint8_t)(c->answer + offset);
}
void any_out(void *ctx, int offset, uint8_t value) {
    ((seen_card *)ctx)->log.push_back("any out " + std::to_string(offset) + " " + std::to_string(value));
}
template <int OFFSET> uint8_t own_in(void *ctx) {
    seen_card *c = (seen_card *)ctx;
    c->log.push_back("own in " + std::to_string(OFFSET));
    return (uint8_t)(c->answer + 0x10 + OFFSET);
}
template <int OFFSET> void own_out(void *ctx, uint8_t value) {
    ((seen_card *)ctx)->log.push_back("own out " + std::to_string(OFFSET) + " " + std::to_string(value));
}

TEST(PortLayer, EachPortReachesItsHandlerOrTheFloatingBus) {
    struct row {
        const char *what;
        int base;
        bool own_in1, own_out0;  // which ports have handlers of their own
        bool no_in;              // a card that cannot be read
        std::vector<std::string> log;
        std::vector<int> reads;  // of ports 0x100, 0x101, 0x102, 0x103
    };
    const row rows[] = {
        {"offsets only, at the ports' base", 0x100, false, false, false,
         {"any in 0", "any in 1", "any in 2", "any out 0 7", "any out 1 8", "any out 2 9"},
         {0x40, 0x41, 0x42, 0xFF}},
        {"own handlers for some ports", 0x100, true, true, false,
         {"any in 0", "own in 1", "any in 2", "own out 0 7", "any out 1 8", "any out 2 9"},
         {0x40, 0x51, 0x42, 0xFF}},
        {"one port above the base: the third port floats", 0xFF, false, false, false,
         {"any in 1", "any in 2", "any out 1 7", "any out 2 8"},
         {0x41, 0x42, 0xFF, 0xFF}},
        {"two ports below the base", 0x102, false, false, false,
         {"any in 0", "any in 1", "any out 0 9"},
         {0xFF, 0xFF, 0x40, 0x41}},
        {"far away", 0x300, true, true, false, {}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"no read handler", 0x100, false, false, true,
         {"any out 0 7", "any out 1 8", "any out 2 9"},
         {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        seen_card seen;
        port_card card{r.no_in ? nullptr : any_in, any_out, &seen};
        if (r.own_in1) card.in_at[1] = own_in<1>;
        if (r.own_out0) card.out_at[0] = own_out<0>;
        port_attach_card(r.base, &card);
        EXPECT_EQ(port_card_base(), r.base);
        std::vector<int> reads;
        for (int p = 0x100; p < 0x104; p++) reads.push_back(port_in(p));
        for (int p = 0x100; p < 0x103; p++) port_out(p, (uint8_t)(p - 0x100 + 7));
        EXPECT_EQ(reads, r.reads);
        EXPECT_EQ(seen.log, r.log);
        port_detach_card();
    }
}

TEST(PortLayer, DetachedAndReplacedCardsAreNoLongerReached) {
    seen_card first, second;
    port_card a{any_in, any_out, &first};
    a.in_at[0] = own_in<0>;
    port_attach_card(0x100, &a);
    EXPECT_EQ(port_in(0x100), 0x50);
    port_card b{any_in, any_out, &second};
    port_attach_card(0x200, &b);  // replaces the first, own handlers and all
    EXPECT_EQ(port_in(0x100), 0xFF);
    EXPECT_EQ(port_in(0x200), 0x40);
    port_detach_card();
    EXPECT_EQ(port_card_base(), -1);
    // Low port numbers, too, fall outside any card once none is attached.
    for (int p : {0x200, 0, 1, 2, 0xFFFF}) {
        EXPECT_EQ(port_in(p), 0xFF) << p;
        port_out(p, 1);
    }
    EXPECT_EQ(first.log, std::vector<std::string>{"own in 0"});
    EXPECT_EQ(second.log, std::vector<std::string>{"any in 0"});
    port_attach_card(0x100, nullptr);  // a null card detaches
    EXPECT_EQ(port_card_base(), -1);
}

}  // namespace
