// objfile_install: what the objfile/ layer puts into the tables and lists of the
// layers below it (debug tables per device, the image list; the evaluator's device view offered the symbols).  Called once, in layer order, by the program's
// start-up (kmr_install, engine/session/engine_install.h).
#pragma once

// Success and failure in objfile/: failures are returned with their reason
// in the current error message (instr/errmsg.h); the commands above report
// it.  The layer has three shapes, by kind of function:
//   - loading an object file: coff_load answers 0 loaded, -1 failed;
//   - loading a load file or memory image, which may not be of that format:
//     1 loaded, 0 not this format (lod_load: or a format error; what was
//     written stays), -1 failed (or stopped by a user break);
//   - writing (coff_image save, lod_write, the coff_write writer, the
//     image-file replace) and recording (imagelist): 1 done, 0 failed, the
//     old file left as it was;
// and the symbol lookups answer 1 found / 0 not (or bool) without a message.

struct device_state;

void objfile_install();

// What the modules of this layer offer to it.
void coff_lookup_reset();
void image_target_reset();
void coff_tables_engine_reset();
void coff_tables_dev_reset(device_state *st);
void coff_tables_dev_delete(device_state *st);
void coff_tables_offer_symbols();
