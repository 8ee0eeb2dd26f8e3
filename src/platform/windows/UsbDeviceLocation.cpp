#include "platform/windows/UsbDeviceLocation.h"

#include <devpropdef.h>

#include <optional>
#include <vector>

#include "platform/windows/UsbDeviceAncestry.h"
#include "platform/windows/UsbLocationPath.h"
#include "platform/windows/WindowsText.h"

namespace quillmar {
namespace {

// The location properties, spelled out here so that no import library has to provide their
// storage.
constexpr DEVPROPKEY kLocationInfo{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 15};
constexpr DEVPROPKEY kLocationPaths{
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 37};

// Far more levels than any USB tree has (seven tiers of hubs), so that a tree the system
// answers oddly for cannot hold the walk.
constexpr std::size_t kMostAncestors = 32;

struct Ancestry {
    std::vector<DEVINST> nodes;
    std::vector<std::string> instanceIds;
};

Ancestry AncestryOf(DEVINST node) {
    Ancestry ancestry;
    for (std::size_t level = 0; level < kMostAncestors; ++level) {
        wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
        if (::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) {
            break;
        }
        ancestry.nodes.push_back(node);
        ancestry.instanceIds.push_back(Narrow(id));
        DEVINST parent = 0;
        if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) {
            break;
        }
        node = parent;
    }
    return ancestry;
}

// The strings of a string or string-list property; none when the node does not have it.
std::vector<std::string> Strings(DEVINST node, const DEVPROPKEY& key) {
    DEVPROPTYPE type = 0;
    ULONG size = 0;
    if (::CM_Get_DevNode_PropertyW(node, &key, &type, nullptr, &size, 0) != CR_BUFFER_SMALL ||
        size == 0) {
        return {};
    }
    std::vector<wchar_t> units(size / sizeof(wchar_t) + 2, L'\0');
    if (::CM_Get_DevNode_PropertyW(node, &key, &type, reinterpret_cast<BYTE*>(units.data()), &size,
                                   0) != CR_SUCCESS ||
        (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST)) {
        return {};
    }
    // A list is strings one after the other, each with its zero, and one more zero at the end;
    // the two zeros past the buffer's size end one that the system did not end.
    std::vector<std::string> strings;
    for (const wchar_t* next = units.data(); *next != L'\0';) {
        const std::wstring_view text(next);
        strings.push_back(Narrow(text));
        next += text.size() + 1;
        if (type == DEVPROP_TYPE_STRING) {
            break;
        }
    }
    return strings;
}

std::string FirstLocation(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        if (std::string location = UsbLocationFromLocationPath(path); !location.empty()) {
            return location;
        }
    }
    return {};
}

}  // namespace

std::string UsbLocationOfDevice(DEVINST node) {
    const Ancestry ancestry = AncestryOf(node);
    const std::optional<std::size_t> device = UsbDeviceInAncestry(ancestry.instanceIds);
    if (!device) {
        return {};
    }
    // A device has several location paths where its bus has several ways of naming it (the
    // firmware's names besides the PCI path); the first one through a root hub is taken.
    if (std::string location = FirstLocation(Strings(ancestry.nodes[*device], kLocationPaths));
        !location.empty()) {
        return location;
    }
    if (*device + 1 == ancestry.nodes.size()) {
        return {};
    }
    const std::vector<std::string> info = Strings(ancestry.nodes[*device], kLocationInfo);
    if (info.empty()) {
        return {};
    }
    for (const std::string& hubPath : Strings(ancestry.nodes[*device + 1], kLocationPaths)) {
        if (std::string location = UsbLocationFromLocationInfo(info.front(), hubPath);
            !location.empty()) {
            return location;
        }
    }
    return {};
}

}  // namespace quillmar
