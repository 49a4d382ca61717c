// Resource and command identifiers of Drifmar.
#pragma once

// Plain numeric macros, resources from 104 to 106 and commands from 40002 to 40035; the send
// panel's buttons report 40016 to 40018.
#define IDA_SEND_VIEW 104
#define IDA_LOG_VIEW 105
#define IDM_POPUPS 106

#define CMD_EXIT 40002
#define CMD_SEND_VIEW 40009
#define CMD_LOG_VIEW 40010
#define CMD_CLEAR 40016
#define CMD_PREVIEW 40017
#define CMD_SEND 40018
#define CMD_VOTE 40020
#define CMD_AGREE 40021
#define CMD_PREVIOUS_ITEM 40024
#define CMD_NEXT_ITEM 40025
#define CMD_LOG_D 40026
#define CMD_LOG_C 40027
#define CMD_LARGER_TEXT 40033
#define CMD_SMALLER_TEXT 40034
#define CMD_CONNECT 40035
