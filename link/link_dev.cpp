// The device services the link was given, and the tests' register fixture.
#include "link/link_dev.h"
#include "link/link_install.h"

namespace {
const link_dev_services *services = nullptr;
const link_reg_ops *reg_fixture = nullptr;

// Before the device layer is installed no register can be found.
int no_find(int, const char *, int *, int *) { return 0; }
int no_read(int, int, int, uint32_t *) { return 0; }
int no_write(int, int, int, const uint32_t *) { return 0; }
const link_reg_ops no_registers = {no_find, no_read, no_write};
}  // namespace

void link_dev_install(const link_dev_services *s) { services = s; }

int link_dev_view(int dev, link_dev_fields *f) { return services ? services->view(dev, f) : 0; }

int link_dev_family(int dev) { return services ? services->family(dev) : -1; }

int link_current_device() { return services ? services->current() : 0; }

void link_set_reg_ops(const link_reg_ops *ops) { reg_fixture = ops; }

const link_reg_ops *link_get_reg_ops() { return reg_fixture ? reg_fixture : services ? services->reg_ops : &no_registers; }

// For link_install (link/link_install.h).
void link_dev_reset() { reg_fixture = nullptr; }
