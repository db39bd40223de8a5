#pragma once
// Plugins whose commands the web client reaches through "plugin:<name>|<command>".

#include "shell/plugins/link_opener.h"
#include "shell/plugins/notification_plugin.h"
#include "shell/plugins/process_plugin.h"
#include "shell/shell.h"
