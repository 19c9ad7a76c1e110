#pragma once
// Resource numbers of the executable, shared by the resource script and the code. Plain
// defines: the resource compiler reads this file too.

#define LODESTAR_IDI_APP_ICON 103
#define LODESTAR_IDD_FATAL_ERROR 106
#define LODESTAR_IDC_FATAL_MESSAGE 1011
#define LODESTAR_IDC_FATAL_LOG_TEXT 1014
#define LODESTAR_IDC_FATAL_ICON 1015
