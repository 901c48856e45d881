#ifndef AK_WWISE_PLUGIN_PLATFORMTYPES_H
#define AK_WWISE_PLUGIN_PLATFORMTYPES_H

// The few desktop-platform types the authoring plug-in interface speaks: the
// 16-byte GUID that names platforms, and a recursive lock with the critical
// section's four operations.

#include <cstdint>
#include <cstring>
#include <mutex>

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");

inline bool operator==(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}
inline bool operator<(const GUID& a, const GUID& b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

// Recursive: the owning thread may enter again and must leave as often.
struct CRITICAL_SECTION {
    std::recursive_mutex* impl;
};

inline void InitializeCriticalSection(CRITICAL_SECTION* cs)
{
    cs->impl = new std::recursive_mutex;
}
inline void DeleteCriticalSection(CRITICAL_SECTION* cs)
{
    delete cs->impl;
    cs->impl = nullptr;
}
inline void EnterCriticalSection(CRITICAL_SECTION* cs)
{
    cs->impl->lock();
}
inline void LeaveCriticalSection(CRITICAL_SECTION* cs)
{
    cs->impl->unlock();
}

#endif
