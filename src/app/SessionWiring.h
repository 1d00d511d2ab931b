#pragma once

// Connects the program's session to what it needs from the window library: the token bridge with its
// pages in the web helper, the whisper sound and the whisper window. Called once at start-up, on the main
// thread, before the session starts.
void wireSession();
