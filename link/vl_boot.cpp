// Boot of a Vexlink converter: reset, the serial boot loader, the monitor
// (stored, or from the file named by VL78400).
#include <cctype>
#include "link/link_install.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "base/reset.h"
#include "platform/port.h"
#include "link/link_rows.h"
#include "link/link_start.h"
#include "link/vl_direct.h"
#include "platform/file_open.h"

namespace {
// Per-converter scales, indexed by the converter number masked to 0..7. boot_reset sets every
// converter to the kind-1 values, and vl_connect replaces them with the values for the kind it
// finds.
int core_scale[LINK_CONVERTERS];
int qrix_scale[LINK_CONVERTERS];

void boot_reset() {
    for (int i = 0; i < LINK_CONVERTERS; i++) {
        core_scale[i] = VLD_CORE_SCALE_KIND1;
        qrix_scale[i] = VLD_QRIX_SCALE_KIND1;
    }
}

// The aux lines sit at port_base + 2 and the control lines at port_base, so both follow whatever
// base link_start set.
void aux(int v) { port_out(port_base + 2, (uint8_t)v); }
void control(int v) { port_out(port_base, (uint8_t)v); }

// One serial bit: sixteen clock pulses with the data line held.
void serial_bit(int one) {
    for (int i = 0; i < 16; i++) {
        aux(one ? VL_AUX_RESET | VL_AUX_SCLK : VL_AUX_SCLK);
        aux(one ? VL_AUX_RESET : 0);
    }
}

// A frame is a 0 start bit, then the eight data bits low bit first, then a 1 stop bit: ten
// serial_bit calls, or 160 clock pulses per byte.
void serial_byte(uint8_t b) {
    serial_bit(0);
    for (int i = 0; i < 8; i++) serial_bit((b >> i) & 1);
    serial_bit(1);
}

// Sends the low byte first. For example, 0x123456 goes out as 0x56, 0x34, 0x12.
void serial_24(uint32_t v) {
    for (int i = 0; i < 3; i++) serial_byte((uint8_t)(v >> (8 * i)));
}

// The stored images are program data for the converter's own processor.
// No converter code ships with this debugger: the stored images are fixed
// placeholder patterns of the right sizes, which the simulated converter
// accepts.  A real monitor is loaded from the file named by VL78400.
struct stored_images {
    uint32_t loader[VL_LOADER_WORDS];
    uint32_t monitor[VL_MONITOR_WORDS];
    // Every word is masked to 24 bits. For example, monitor word 2 is 2 * 0x010203 = 0x020406.
    stored_images() {
        for (int i = 0; i < VL_LOADER_WORDS; i++) loader[i] = (uint32_t)(0x0C0000 | (VL_LOADER_ADDRESS + i)) & 0xffffff;
        for (int i = 0; i < VL_MONITOR_WORDS; i++) monitor[i] = ((uint32_t)i * 0x010203u) & 0xffffff;
    }
};
// The function-local static builds both tables once, on the first call, and later calls return the
// same object.
const stored_images &images() {
    static const stored_images stored;
    return stored;
}

// Load-file tokens for the monitor file.
const char *const record_words[] = {"blockdata", "comment", "data", "end", "start", "symbol"};
enum { REC_BLOCKDATA, REC_COMMENT, REC_DATA, REC_END, REC_START, REC_SYMBOL, REC_NONE = -1 };

// Leading whitespace is skipped and EOF before any token returns 0. Characters past the 90th are
// read but dropped, so token needs room for 91 bytes with the terminator.
int read_token(FILE *f, char *token) {
    int c;
    do {
        c = std::fgetc(f);
    } while (c != EOF && std::isspace(c));
    if (c == EOF) return 0;
    int n = 0;
    while (c != EOF && !std::isspace(c)) {
        if (n < 90) token[n++] = (char)c;
        c = std::fgetc(f);
    }
    token[n] = 0;
    return 1;
}

// Both failure values are negative, and the loader treats every negative value as a bad file: -1
// for a token without '_', -2 for an unknown keyword.
int record_of(const char *token) {
    if (token[0] != '_') return REC_NONE;
    for (int i = 0; i < 6; i++)
        if (strcasecmp(token + 1, record_words[i]) == 0) return i;
    return -2;  // an unknown record keyword
}

int hex_value(const char *token, uint32_t *value) {
    if (!*token) return 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(token, &end, 16);
    // strtoul alone would accept leading spaces or a sign, so the first character must also be a
    // hex digit. For example, "-1" and "+5" are rejected, as is "1g" because of the trailing 'g'.
    if (*end || !std::isxdigit((unsigned char)token[0])) return 0;
    *value = (uint32_t)v;
    return 1;
}
}  // namespace

int vl_core_scale(int converter) { return core_scale[converter & 7]; }
int vl_qrix_scale(int converter) { return qrix_scale[converter & 7]; }
const uint32_t *vl_loader_image() { return images().loader; }
const uint32_t *vl_monitor_image() { return images().monitor; }

// The converter argument is unused. Count, address and each word go out as 24-bit serial values,
// and aux(0) then drops the clock and data lines. The result is always 0.
int vl_send_loader(int, int count, uint32_t address, const uint32_t *words) {
    serial_24((uint32_t)count);
    serial_24(address);
    for (int i = 0; i < count; i++) serial_24(words[i]);
    aux(0);
    return 0;
}

// The header gives start and count as 16-bit little-endian values. Each word then goes as three
// bytes, low first, and the first failing vl_send_byte aborts with -1.
int vl_download_monitor(int converter, int start, int count, int entry, const uint32_t *image) {
    // The converter number goes in the upper nibble of the control byte. For example, converter 2
    // gives 0x20.
    int c = (converter & 7) << 4;
    uint8_t head[4] = {(uint8_t)start, (uint8_t)(start >> 8), (uint8_t)count, (uint8_t)(count >> 8)};
    for (uint8_t b : head)
        if (vl_send_byte(0, b)) return -1;
    for (int i = 0; i < count; i++) {
        uint32_t w = image[start + i];
        for (int k = 0; k < 3; k++)
            if (vl_send_byte(0, (uint8_t)(w >> (8 * k)))) return -1;
    }
    aux(VL_AUX_ACK);
    control(c);
    if (vl_send_byte(0, (uint8_t)entry)) return -1;
    aux(0);
    if (vl_send_byte(0, (uint8_t)(entry >> 8))) return -1;
    return 0;
}

int vl_load_monitor_file(int converter, const char *path) {
    FILE *f = file_open(path, "r");
    if (!f) return -1;
    std::vector<uint32_t> image(0x8000, 0);
    char token[91];
    int low = 0x8000, high = -1;
    uint32_t entry = 0;
    int ok = 1;
    int have = read_token(f, token);
    // The file must begin with a known record keyword, otherwise nothing is parsed.
    if (!have || record_of(token) < 0) ok = 0;
    while (ok && have) {
        int rec = record_of(token);
        if (rec < 0) {
            ok = 0;
            break;
        }
        have = read_token(f, token);
        if (rec == REC_DATA || rec == REC_BLOCKDATA) {
            if (!have) {
                ok = 0;
                break;
            }
            int p_space = strcasecmp(token, "p") == 0;
            uint32_t address = 0;
            if (!read_token(f, token) || !hex_value(token, &address)) {
                ok = 0;
                break;
            }
            if (rec == REC_BLOCKDATA) {
                uint32_t count = 0, value = 0;
                if (!read_token(f, token) || !hex_value(token, &count) || !read_token(f, token) ||
                    !hex_value(token, &value)) {
                    ok = 0;
                    break;
                }
                if (p_space && count > 0) {
                    // The block must end inside the 0x8000-word image. For example, address 0x7FF0
                    // with count 0x10 fills up to 0x7FFF, but count 0x11 fails.
                    if (address > 0x7FFF || count > 0x8000 - address) {
                        ok = 0;
                        break;
                    }
                    for (uint32_t i = 0; i < count; i++) image[address + i] = value & 0xffffff;
                    if ((int)address < low) low = (int)address;
                    if ((int)(address + count - 1) > high) high = (int)(address + count - 1);
                }
                have = read_token(f, token);
                while (have && token[0] != '_') have = read_token(f, token);
                continue;
            }
            // Values continue until the next '_' token. The address advances for every value, but
            // only P-space values are stored.
            while ((have = read_token(f, token)) && token[0] != '_') {
                uint32_t value = 0;
                if (!hex_value(token, &value)) {
                    ok = 0;
                    break;
                }
                if (p_space) {
                    if (address > 0x7FFF) {
                        ok = 0;
                        break;
                    }
                    image[address] = value & 0xffffff;
                    if ((int)address < low) low = (int)address;
                    if ((int)address > high) high = (int)address;
                }
                address++;
            }
            continue;
        }
        // The entry address is kept from _end. Any other record (comment, start, symbol) just has
        // its tokens skipped up to the next '_' token.
        if (rec == REC_END) {
            if (!have || !hex_value(token, &entry)) {
                ok = 0;
                break;
            }
            have = read_token(f, token);
        }
        while (have && token[0] != '_') have = read_token(f, token);
    }
    std::fclose(f);
    // A file with no P-space word leaves high at -1 and fails.
    if (!ok || high < 0) return -1;
    // Gaps between stored words go out as zeros. For example, words at 0x10 and 0x20 give start
    // 0x10 and count 0x11.
    return vl_download_monitor(converter, low, high - low + 1, (int)entry, image.data());
}

int vl_connect(int dev) {
    if (dev < 0 || dev >= LINK_DEVICE_ROWS) return -1;
    int converter = vl_device_rows[dev].converter & 7;
    int c = converter << 4;
    vl_direct_hold_drop();
    vl_select_converter(converter);
    aux(VL_AUX_RESET);
    control(c);
    // Hard reset is asserted together with READ, then held for vl_timeout seconds. The next step
    // releases it while keeping READ.
    control(c | VL_CT_HARD_RESET | VL_CT_READ);
    port_pause_ms((uint32_t)vl_timeout * 1000);
    control(c + VL_CT_READ);
    port_pause_ms((uint32_t)vl_timeout * 1000);
    // The hard reset has changed the hardware selection, so the cached selection is dropped and
    // the next transfer selects again.
    vl_forget_selection();
    vl_adapter_row &a = vl_adapter_rows[converter];
    int r = 0;
    // A converter showing TAKEN after reset is booted here through the serial loader and a
    // monitor. If VL78400 is set and not empty, the monitor comes from that file, otherwise from
    // the stored image.
    if (port_in(port_base) & VL_ST_TAKEN) {
        a.kind = 1;
        core_scale[converter] = VLD_CORE_SCALE_KIND1;
        qrix_scale[converter] = VLD_QRIX_SCALE_KIND1;
        vl_send_loader(converter, VL_LOADER_WORDS, VL_LOADER_ADDRESS, vl_loader_image());
        const char *file = std::getenv("VL78400");
        if (file && *file)
            r = vl_load_monitor_file(converter, file);
        else
            r = vl_download_monitor(converter, 0, VL_MONITOR_WORDS, 0, vl_monitor_image());
    } else {
        a.kind = 0;
        core_scale[converter] = VLD_CORE_SCALE_KIND0;
        qrix_scale[converter] = VLD_QRIX_SCALE_KIND0;
        int seen = 0;
        // Otherwise ACK is polled at most vl_timeout * 200 times, 10 ms apart, before vl_wait_ack
        // is called.
        for (long i = 0; i < (long)vl_timeout * 200 && !seen; i++) {
            if (port_in(port_base) & VL_ST_ACK) seen = 1;
            else port_pause_ms(10);
        }
        r = seen ? vl_wait_ack(converter, vl_timeout) : -1;
    }
    // The converter is released whatever the result, before any failure returns.
    vl_release();
    if (r) return -1;
    if (vl_set_mode(dev, 3)) return -1;
    // The adapter is marked booted only after the mode is set, and counts_read is cleared.
    a.booted = 1;
    a.counts_read = 0;
    return 0;
}

// For link_install (link/link_install.h).
void vl_boot_reset() { boot_reset(); }
