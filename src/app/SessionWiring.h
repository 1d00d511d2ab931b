#pragma once

// Connects the program's session to what it needs from the window library: the token bridge on the
// program's web profile and the whisper sound. Called once at start-up, on the main thread, before
// the session starts.
void wireSession();
