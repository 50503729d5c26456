#pragma once
// Kit-internal: the descriptor the connection layer polls beside its socket
// to learn of a cancel (NKCancel.h).

class PWCancel;

// The handle's eventfd, readable once cancel has been called; -1 for no
// handle, or for one that could not get a descriptor (its cancel then only
// stops later exchanges).
int nk_cancel_fd(const PWCancel *cancel);
