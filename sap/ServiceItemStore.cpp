/*
 * Creates, destroys and orders the records behind service rows. Creation goes through a
 * replaceable allocator, by default a non-throwing new, so a null result stands for memory running
 * out. CompareServiceItems is the sort callback that a list control calls, with the column as its
 * parameter.
 */
#include "sap/ServiceItemStore.h"

#include <new>

#include "util/CaseFold.h"

namespace sap {

namespace {

ServiceItem* AllocateWithNew() { return new (std::nothrow) ServiceItem(); }

ServiceItemAllocator g_allocator = &AllocateWithNew;

}  // namespace

ServiceItem* CreateServiceItem() { return g_allocator(); }

void DestroyServiceItem(ServiceItem* item) { delete item; }

ServiceItemAllocator SetServiceItemAllocator(ServiceItemAllocator allocator) {
    ServiceItemAllocator previous = g_allocator;
    // A null allocator restores the default. The previous one is returned so that a caller can put
    // it back.
    g_allocator = allocator ? allocator : &AllocateWithNew;
    return previous;
}

int CompareServiceItems(const void* itemA, const void* itemB, std::intptr_t column) {
    const auto* a = static_cast<const ServiceItem*>(itemA);
    const auto* b = static_cast<const ServiceItem*>(itemB);
    switch (column) {
    case 0:
        return util::CompareNoCase(a->name, b->name);
    case 1:
        // Example: type 4 against 0x17 gives -19, which orders 4 first.
        return static_cast<int>(a->type) - static_cast<int>(b->type);
    case 2:
        return util::CompareNoCase(a->address, b->address);
    case 3:
        return static_cast<int>(a->hops) - static_cast<int>(b->hops);
    default:
        return 0;
    }
}

}  // namespace sap
