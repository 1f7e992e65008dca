// Resource identifiers, shared by the resource script and the code.
#pragma once

// Dialog
#define IDD_MAIN 1000

// Icon group
#define IDI_MAIN 100

// Menu and menu command
#define IDM_MAIN 10000
#define IDM_AUTOCOPY 10002

// Controls
#define IDC_DIGITS 1001
#define IDC_LOWER 1002
#define IDC_UPPER 1003
#define IDC_OTHER 1004
#define IDC_LENGTH 1005
#define IDC_LENGTH_TEXT 1006
#define IDC_PASSWORD 1007
#define IDC_GENERATE 1008
#define IDC_STRENGTH_LABEL 1009
#define IDC_STRENGTH 1010
