#pragma once

namespace quillmar {

// The main window's controls, by their identifiers. Controls without an identifier (labels,
// group boxes, the picture) are not addressed by the logic and have no entry.
enum class Control : int {
    Update = 1,              // IDOK, "&Update..."
    Exit = 2,                // IDCANCEL, "&Exit"
    FileName = 1002,         // edit box: the image file path
    Open = 1003,             // "&Open..."
    DeviceList = 1004,       // list box of devices
    Progress = 1005,         // progress bar of a run
    IncludeComPorts = 1006,  // "Include COMx Port"
    VersionValue = 1008,
    TypeValue = 1009,
    MemoValue = 1010,
    FileError = 1011,        // "The file is big!" / "File format error!"
    MemoCaption = 1012,      // "Memo:"
    VersionCaption = 1013,   // "Version:"
    TypeCaption = 1014,      // "Type:"
    StatusText = 1015,       // "Updating..." and the run's status
    Download = 1016,         // "&Download..."
    NewReleaseLink = 1023,   // "Please download the newly released version"
    ProductionCheck = 1025,  // production controls, hidden
    SerialNumber = 1026,
    SetSerialNumber = 1027,  // "SetSN"
    SetSnAfterRun = 1028,
    AutoCheck = 1029,    // "Auto"
    ServerCheck = 1030,  // "Server"
};

constexpr int ControlId(Control control) {
    return static_cast<int>(control);
}

}  // namespace quillmar
