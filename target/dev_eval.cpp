// The evaluator's view of the current device: regions and memory of its
// type, its registers, its input radix and current address.
#include "target/dev_eval.h"

#include <string>

#include "target/device.h"
#include "target/devtype.h"
#include "target/mem_access.h"
#include "target/mem_format.h"
#include "target/reg_access.h"

namespace {

// Implements expr_env by reading the current-device globals on every call, so this one static
// instance always follows whichever device is selected and holds no state of its own.
struct device_env final : expr_env {
    bool region(int index, expr_region *out) override {
        const device_type *t = cur_device_type;
        // With no type selected, or an index outside the type's region_count, it returns false and
        // leaves *out untouched.
        if (!t || index < 0 || index >= t->region_count) return false;
        const memory_region &r = t->regions[index];
        *out = {r.name, (uint32_t)r.code, r.address_mask, r.value_format};
        return true;
    }
    int region_find(uint32_t code, uint32_t address) override {
        return mem_find_region((int)code, address);
    }
    int display_tag(int index, uint32_t address) override { return mem_tag_at(index, address); }
    bool read_memory(uint32_t code, uint32_t address, uint32_t words[2]) override {
        return cur_device_record && mem_read(current_device, (int)code, address, words);
    }
    bool find_register(std::string_view name, int *group, int *position) override {
        // Names over 64 characters are refused before copying. The std::string copy supplies the
        // NUL terminator that reg_find's C string needs and a string_view does not promise.
        if (!cur_device_record || name.size() > 64) return false;
        std::string copy(name);
        return reg_find(current_device, copy.c_str(), group, position);
    }
    bool read_register(int group, int position, uint32_t words[3]) override {
        return reg_read(current_device, group, position, words);
    }
    uint32_t register_format(int group, int position) override {
        // Group and position index the type's tables as given, so they must be values
        // find_register returned for the current type.
        return cur_device_type->groups[group].desc->registers[position].format;
    }
    uint32_t register_attribute(int group, int position) override {
        // Attributes read as zero until a state and its attribute arrays exist.
        if (!cur_device_state || !cur_device_state->group_attrs) return 0;
        return cur_device_state->group_attrs[group].registers[position];
    }
    // Both symbol calls report false while no device record is selected or the object-file layer
    // has not filled dev_symbols.
    bool symbols_loaded() override { return cur_device_record && dev_symbols && dev_symbols->loaded(current_device); }
    bool resolve_symbol(std::string_view name, expr_symbol *out) override {
        return cur_device_record && dev_symbols && dev_symbols->resolve(current_device, name, out);
    }
    // Without a state the radix falls back to RADIX_HEX; reset_device gives every new state the
    // value 3.
    int input_radix() override { return cur_device_state ? cur_device_state->radix : RADIX_HEX; }
    uint32_t current_address() override {
        return cur_device_state ? cur_device_state->current_address : 0;
    }
};

device_env the_device_env;

}  // namespace

const dev_symbol_ops *dev_symbols = nullptr;

// Returns the same static instance on every call.
expr_env *dev_expr_env() { return &the_device_env; }
