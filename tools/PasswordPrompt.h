#pragma once

// A server's password asked for on the terminal, without echo, when the tool's standard input
// is one; never taken from the command line or printed. Installs the data layer's password
// provider; nothing is installed when standard input is not a terminal, so that a script
// fails with the message that says where libpq looks for passwords.
void AskPasswordsOnTerminal();
