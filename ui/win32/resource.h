// Identifiers of the Windows window's resources: the dialog templates, pictures, strings and
// the controls the logic addresses (the same numbers as app/Control.h and app/DownloadView.h).
// Included by the resource script as well as by C++, so: macros only.
#pragma once

#define IDS_OLE_INIT_FAILED 100
#define IDS_SOCKETS_INIT_FAILED 103

#define IDD_QUILLMAR_DIALOG 102
#define IDD_DOWNLOAD 135

#define IDR_MAINFRAME 128
#define IDB_MAIN_PICTURE 134
#define IDB_DOWNLOAD_PICTURE 138
#define IDI_STATUS_FAILED 141
#define IDI_STATUS_RUNNING 142
#define IDI_STATUS_COMPLETED 143

// Main window.
#define IDC_FILE_NAME 1002
#define IDC_OPEN 1003
#define IDC_DEVICE_LIST 1004
#define IDC_PROGRESS 1005
#define IDC_INCLUDE_COM 1006
#define IDC_VERSION_VALUE 1008
#define IDC_TYPE_VALUE 1009
#define IDC_MEMO_VALUE 1010
#define IDC_FILE_ERROR 1011
#define IDC_MEMO_CAPTION 1012
#define IDC_VERSION_CAPTION 1013
#define IDC_TYPE_CAPTION 1014
#define IDC_STATUS_TEXT 1015
#define IDC_DOWNLOAD 1016
#define IDC_NEW_RELEASE_LINK 1023
#define IDC_PRODUCTION_CHECK 1025
#define IDC_SERIAL_NUMBER 1026
#define IDC_SET_SN 1027
#define IDC_SET_SN_AFTER_RUN 1028
#define IDC_AUTO 1029
#define IDC_SERVER 1030

// Download dialog (1002 and 1004 and 1016 again, in their own dialog).
#define IDC_SAVE_PATH 1002
#define IDC_FILE_LIST 1004
#define IDC_BROWSE 1016
#define IDC_DOWNLOAD_STATUS 1022
#define IDC_RELEASE_NOTES_LINK 1024

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
