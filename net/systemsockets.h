// The system's socket headers, for the sources of net/ that work on socket
// addresses alike on every platform (sockaddr_in and sockaddr_in6 have one
// layout on POSIX systems and Windows). Internal to the library: not installed.
#pragma once

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
