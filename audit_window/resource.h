// Resource identifiers of qelvo-audit.exe, shared by the resource script and
// the code.
#pragma once

// Dialog
#define IDD_AUDIT 1000

// Icon group: the dialog's icon
#define IDI_MAIN 100

// Keyboard shortcuts
#define IDA_AUDIT 200

// Controls, in tab order; IDCANCEL is the close button
#define IDC_OPEN 1001
#define IDC_COPY 1002
#define IDC_STOP 1003
#define IDC_STATUS 1004
#define IDC_PROGRESS 1005
#define IDC_CHECK_LABEL 1012
#define IDC_CHECK_FIELD 1013
#define IDC_CHECK 1014
#define IDC_CHECK_ANSWER 1015
#define IDC_LIST_LABEL 1006
#define IDC_LIST 1007
#define IDC_SUMMARY 1008
#define IDC_FILES_LABEL 1009
#define IDC_FILES 1010
#define IDC_ADVICE 1011
