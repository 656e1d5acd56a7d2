// The LV2 plug-in's and its editor's entry points.
#include "Lv2Plugin.h"
#include "Lv2Ui.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>

#include <cstring>

namespace
{
Lv2Plugin& instance (LV2_Handle h) { return *static_cast<Lv2Plugin*> (h); }

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features)
{
    // Ownership passes to the host, which gives the handle back to the descriptor's cleanup
    // function for deletion. A null from create goes through as LV2's sign of failure.
    return Lv2Plugin::create (rate, features).release();
}

LV2_State_Status save (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t, const LV2_Feature* const*)
{
    return instance (h).save (store, handle);
}

LV2_State_Status restore (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                          const LV2_Feature* const*)
{
    return instance (h).restore (retrieve, handle);
}

// The block call, by a name the linker's order of the block's code can give.
void runInstance (LV2_Handle h, uint32_t frames)
{
    instance (h).run (frames);
}

const void* extensionData (const char* uri)
{
    // Static because the host keeps using the returned pointer after this call; any other URI gets
    // null, meaning unsupported.
    static const LV2_State_Interface state { save, restore };
    return uri != nullptr && std::strcmp (uri, LV2_STATE__interface) == 0 ? &state : nullptr;
}

// The order is fixed by LV2's struct: after run come deactivate, cleanup and extension_data.
// Deactivate does nothing, since activate itself silences the voices and resets the output stage.
const LV2_Descriptor descriptor {
    KELO_LV2_URI,
    instantiate,
    [] (LV2_Handle h, uint32_t port, void* data) { instance (h).connect (port, data); },
    [] (LV2_Handle h) { instance (h).activate(); },
    runInstance,
    [] (LV2_Handle) {},
    [] (LV2_Handle h) { delete static_cast<Lv2Plugin*> (h); },
    extensionData,
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts count up from 0 until they get null, so index 1 ends the list.
    return index == 0 ? &descriptor : nullptr;
}

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &Lv2Ui::descriptor() : nullptr;
}
