#pragma once
// The exit codes every command of pelzo shares.

enum EExit { kOk = 0, kFailure = 1, kUsage = 2 };
