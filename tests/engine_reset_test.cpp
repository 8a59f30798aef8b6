// engine_reset puts every seam back: a test that puts a fake into a hook or
// a table and forgets to take it out must not change what the tests after
// it run against.  The seams are the list's (base/seam.h); which interfaces
// must be in it, tools/check_docs.sh holds against the architecture page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/fe.h"
#include "base/reset.h"
#include "base/seam.h"
#include "cdb/cdb_call.h"
#include "cdb/cdb_ops.h"
#include "console/input_console.h"
#include "engine/commands/sesscmd_session.h"
#include "engine/format/list_num.h"
#include "engine/run/stream_io.h"
#include "engine/session/fe_engine.h"
#include "engine/session/input_line.h"
#include "engine/state/state_file.h"
#include "hostio/hostio_service.h"
#include "instr/eval.h"
#include "link/link.h"
#include "objfile/coff_lookup.h"
#include "objfile/image_target.h"
#include "target/dev_eval.h"
#include "target/device.h"
#include "target/dsp_alloc.h"
#include "target/mem_format.h"
#include "target/mem_link.h"

namespace {

// Every listed seam given other bytes (each byte turned over, so that none
// keeps its value): engine_reset puts the list back before any other reset
// runs, so none of them is called while it holds them.
TEST(EngineReset, EverySeamOfTheListReturnsToItsDefault) {
    engine_reset();
    ASSERT_GT(seam_count(), 0);
    std::vector<std::string> before;
    for (int i = 0; i < seam_count(); ++i) {
        const seam_row &r = seam_at(i);
        before.emplace_back(static_cast<const char *>(r.where), r.size);
    }
    const fe_services *table = fe_installed();
    expr_env *env = expr_current_env();

    for (int i = 0; i < seam_count(); ++i) {
        const seam_row &r = seam_at(i);
        unsigned char *bytes = static_cast<unsigned char *>(r.where);
        for (size_t b = 0; b < r.size; ++b) bytes[b] = static_cast<unsigned char>(~bytes[b]);
    }
    engine_reset();
    for (int i = 0; i < seam_count(); ++i) {
        const seam_row &r = seam_at(i);
        EXPECT_EQ(before[size_t(i)], std::string(static_cast<const char *>(r.where), r.size))
            << r.name << " is not put back by engine_reset";
    }
    EXPECT_EQ(table, fe_installed());
    EXPECT_EQ(env, expr_current_env());
}

}  // namespace
