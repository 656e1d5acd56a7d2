/*
 * Numbers URI strings and keeps saved properties in memory, behind static functions with LV2's C
 * callback signatures. Each gets its object back from the opaque handle, which must therefore
 * point to the matching struct.
 */
#pragma once

// What a test host hands an LV2 plug-in: a URID map, and a state as hosts
// keep it (key, type and bytes of each stored property).
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <map>
#include <string>

namespace lv2host
{
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    // The handle is this object's own address, so a copied map's feature would still number into
    // the original.
    LV2_URID_Map feature { this, &UridMap::map };

    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        // The size is read before the new key goes in, so ids run 1, 2, 3 and never 0, which LV2
        // reserves for no URID.
        return ids[uri] = (LV2_URID) ids.size() + 1;
    }

    LV2_URID operator() (const char* uri) { return map (this, uri); }
    LV2_URID operator() (const std::string& uri) { return map (this, uri.c_str()); }
};

struct StoredState
{
    struct Entry { uint32_t type; std::string bytes; };
    std::map<uint32_t, Entry> entries;

    static LV2_State_Status store (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        static_cast<StoredState*> (h)->entries[key] = { type, std::string (static_cast<const char*> (value), size) };
        return LV2_STATE_SUCCESS;
    }

    // The returned pointer reaches into the stored string, so it holds only until that key is
    // stored again or the state goes away.
    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& entries = static_cast<StoredState*> (h)->entries;
        const auto it = entries.find (key);
        if (it == entries.end())
            return nullptr;
        *size = it->second.bytes.size();
        *type = it->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return it->second.bytes.data();
    }
};
} // namespace lv2host
