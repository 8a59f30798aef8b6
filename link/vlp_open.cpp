// The interface string of the packet link and the library interface
// selections.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "link/vlp_proto.h"

namespace {
// Marks the library interface chosen, then asks the library to select it;
// a refusal leaves no interface.
int select_library(int kind, const char *name, int selector, const char *port_text) {
    vlp_interface_kind = kind;
    std::snprintf(vlp_interface_name, sizeof vlp_interface_name, "%s", name);
    std::snprintf(vlp_port_text, sizeof vlp_port_text, "%s", port_text);
    int r = vlp_send_select(selector);
    if (r) vlp_close_transport();
    return r;
}

int keyword(const char *spec, const char *word) { return strncasecmp(spec, word, std::strlen(word)) == 0; }

// Reads a decimal number; *ok is 0 when the text is not one.
long decimal(const char *text, int *ok) {
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    *ok = end != text && errno == 0;
    return *ok ? v : 0;
}

// "KIND:host[:port]" for the TCP interfaces.
int tcp_interface(const char *spec, int default_port, char *host, int *attempted) {
    *attempted = 0;
    host[0] = 0;
    const char *colon = std::strchr(spec, ':');
    if (!colon) return VLP_BAD;
    const char *start = colon + 1;
    const char *second = std::strchr(start, ':');
    size_t length = second ? (size_t)(second - start) : std::strlen(start);
    if (length > VLP_HOST_MAX) length = VLP_HOST_MAX;
    std::memcpy(host, start, length);
    host[length] = 0;
    long port = 0;
    if (second) {
        int ok = 0;
        port = decimal(second + 1, &ok);
        // A port that would wrap to another one is refused, not guessed.
        if (ok && (port < 0 || port > 65535)) return VLP_BAD;
    }
    if (port == 0) port = default_port;
    *attempted = 1;
    return vlp_tcp_connect(host, (int)port);
}
}  // namespace

int vlp_select_parallel(int number) {
    char text[16];
    std::snprintf(text, sizeof text, "LPT%d", number);
    return select_library(VLP_KIND_PARALLEL, "Parallel", number & 0xf, text);
}
int vlp_select_veska() { return select_library(VLP_KIND_VESKA, "VESKA", 0x20, ""); }
int vlp_select_usb() { return select_library(VLP_KIND_USB, "USB", 0x30, ""); }
int vlp_select_isa() { return select_library(VLP_KIND_ISA, "ISA", 0x50, ""); }
int vlp_select_pci() { return select_library(VLP_KIND_PCI, "PCI", 0x90, ""); }

int vlp_open(const char *spec) {
    if (vlp_close_transport() != 0) return 1;
    if (!spec) return vlp_select_parallel(1);
    if (keyword(spec, "ISA")) return vlp_select_isa();
    if (keyword(spec, "PARALLEL")) {
        int number = 1;
        const char *colon = std::strchr(spec, ':');
        if (colon && colon[1]) {
            int ok = 0;
            long v = decimal(colon + 1, &ok);
            // The selector holds four bits: a larger number would pick
            // another port.
            if (v < 0 || v > 15) return VLP_BAD;
            number = (int)v;
        }
        return vlp_select_parallel(number);
    }
    char host[VLP_HOST_MAX + 1];
    int attempted = 0;
    if (keyword(spec, "ETHERNET") || keyword(spec, "E")) return tcp_interface(spec, 1000, host, &attempted);
    if (keyword(spec, "SERVER")) {
        int r = tcp_interface(spec, 41475, host, &attempted);
        // A server connection that was tried is shown as the server link,
        // even when it failed; a string that named none is not a link.
        if (!attempted) return r;
        vlp_interface_kind = VLP_KIND_SERVER;
        std::snprintf(vlp_interface_name, sizeof vlp_interface_name, "%s", "Server");
        std::snprintf(vlp_port_text, sizeof vlp_port_text, "%s", host);
        return r;
    }
    if (keyword(spec, "VESKA")) return vlp_select_veska();
    if (keyword(spec, "PCMCIA")) return VLP_REFUSED;
    if (keyword(spec, "PCI")) return vlp_select_pci();
    if (keyword(spec, "USB")) return vlp_select_usb();
    return VLP_BAD;
}
