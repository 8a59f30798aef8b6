// Two kmrcon sessions on one vexlinkd: a device belongs to the session that
// reached it first, until that session ends.  The other session is refused
// the device with a message that says why (never left to run it behind the
// first one's back, which would keep showing a stop that is no more), and
// keeps the other devices of the server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/test_net.h"

namespace {

const char *const IN_USE = "Dv0 is in use by another session of the Vexlink server";

std::string slurp(const std::string &path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int count_of(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class ServerSessions : public ::testing::Test {
protected:
    std::string dir, spec, kmrcon;
    pid_t server = -1;

    void SetUp() override {
        kmrcon = build_file("kmrcon");
        server = vexlinkd_start(2, &spec);
        if (kmrcon.empty() || server < 0) GTEST_SKIP() << "kmrcon or vexlinkd not built";
        char tmpl[] = "/tmp/kmrsessions.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        vexlinkd_stop(server);
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
    std::string command(const std::string &out) const {
        return "cd '" + dir + "' && env -u VLDEV ASAN_OPTIONS=detect_leaks=0 '" + kmrcon + "' -d " + spec + " > '" +
               out + "' 2>&1";
    }
    // A whole session: the script on standard input, its output.
    std::string session(const std::string &script) {
        const std::string out = dir + "/b.out";
        FILE *p = popen(command(out).c_str(), "w");
        if (!p) return "";
        std::fputs(script.c_str(), p);
        pclose(p);
        return slurp(out);
    }
};

TEST_F(ServerSessions, ASecondSessionIsRefusedTheDeviceTheFirstHolds) {
    // Session A runs Dv0 to a stop at p:$102 and stays.
    const std::string a_out = dir + "/a.out";
    FILE *a = popen(command(a_out).c_str(), "w");
    ASSERT_NE(a, nullptr);
    std::fputs("asm p:$100 nop\nasm p:$101 debug\ngo $100\nwait b\nevaluate h pc\n; a ready\n", a);
    std::fflush(a);
    for (int i = 0; i < 500 && slurp(a_out).find("; a ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(slurp(a_out).find("; a ready"), std::string::npos) << slurp(a_out);

    // Session B cannot change or run Dv0, and is told why; Dv1 is its own.
    const std::string b = session("change pc $200\nasm p:$200 debug\ngo $200\nwait b\n"
                                  "device dv1\nchange pc $300\nevaluate h pc\n");
    EXPECT_GE(count_of(b, IN_USE), 3) << b;
    EXPECT_NE(b.find(" Hex:000300"), std::string::npos) << b;
    EXPECT_EQ(b.find("Stopped at debug instruction"), std::string::npos) << b;

    // A still stands where it stopped, and was never disturbed.
    std::fputs("evaluate h pc\ndisplay p:$200\nquit\n", a);
    pclose(a);
    const std::string a_text = slurp(a_out);
    EXPECT_EQ(count_of(a_text, " Hex:000102"), 2) << a_text;
    EXPECT_NE(a_text.find("p:$000200=        $000000"), std::string::npos) << a_text;
    EXPECT_EQ(a_text.find("in use by another session"), std::string::npos) << a_text;

    // Once A has ended, Dv0 is free for the next session.
    const std::string c = session("change pc $200\nevaluate h pc\n");
    EXPECT_EQ(c.find("in use by another session"), std::string::npos) << c;
    EXPECT_NE(c.find(" Hex:000200"), std::string::npos) << c;
}

// A session refused a device keeps no view of it: its registers and frames
// (never read, or read before the other session took it) are not shown as
// the device's, but refused with the reason, an error for `quit e`; once the
// other session has ended, the next command reads the device anew.
TEST_F(ServerSessions, ARefusedDeviceShowsNoRegistersUntilItIsFree) {
    const std::string a_out = dir + "/a.out";
    FILE *a = popen(command(a_out).c_str(), "w");
    ASSERT_NE(a, nullptr);
    std::fputs("asm p:$100 nop\nasm p:$101 debug\ngo $100\nwait b\n; a ready\n", a);
    std::fflush(a);
    for (int i = 0; i < 500 && slurp(a_out).find("; a ready") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(slurp(a_out).find("; a ready"), std::string::npos) << slurp(a_out);

    const std::string b_out = dir + "/b2.out";
    FILE *b = popen(command(b_out).c_str(), "w");
    ASSERT_NE(b, nullptr);
    std::fputs("evaluate h pc\nevaluate h r6\nwhere\n; b refused\n", b);
    std::fflush(b);
    for (int i = 0; i < 500 && slurp(b_out).find("; b refused") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string refused = slurp(b_out);
    EXPECT_EQ(count_of(refused, IN_USE), 4) << refused;  // at start-up, then each line
    EXPECT_EQ(refused.find(" Hex:"), std::string::npos) << refused;
    EXPECT_EQ(refused.find("==> #0"), std::string::npos) << refused;

    std::fputs("quit\n", a);
    pclose(a);
    std::fputs("evaluate h pc\n", b);
    pclose(b);
    const std::string freed = slurp(b_out).substr(refused.size());
    EXPECT_NE(freed.find(" Hex:000102"), std::string::npos) << freed;
    EXPECT_EQ(freed.find("in use by another session"), std::string::npos) << freed;

    // A refusal under `quit e` ends the session as an error does.
    FILE *a2 = popen(command(a_out).c_str(), "w");
    ASSERT_NE(a2, nullptr);
    std::fputs("evaluate h pc\n; a ready again\n", a2);
    std::fflush(a2);
    for (int i = 0; i < 500 && slurp(a_out).find("; a ready again") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string c = session("quit e\nevaluate h pc\nevaluate 7\n");
    std::fputs("quit\n", a2);
    pclose(a2);
    EXPECT_NE(c.find("quit ;on error"), std::string::npos) << c;
    EXPECT_EQ(c.find(" Hex:"), std::string::npos) << c;
}

}  // namespace
