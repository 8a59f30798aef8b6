/*
 * Registers the host-file layer's device-delete hook and its listener for newly loaded program
 * images.
 */
#include "hostio/hostio_install.h"

#include "objfile/image_target.h"
#include "target/device.h"
#include "hostio/hostio_service.h"

void hostio_install() {
    dev_state_add(nullptr, hostio_service_dev_delete);
    image_listener_add(hostio_symbols_loaded);
}
