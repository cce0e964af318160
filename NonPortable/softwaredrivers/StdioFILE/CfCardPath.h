// Card names on the host: how a name that a caller gives the emulated card
// becomes a host path inside the card's folder, and how such a path is
// opened so that it cannot lead out of that folder.
//
// CfMapCardName splits a card name at '\' and '/' into its parts, dropping
// empty and "." parts (leading '\' are ignored, as the card does). It
// refuses a null name, a ".." part, a name that starts with '/' (a host
// path) and any ':' (a drive letter, or a stream), so that a name alone can
// never leave the card.
//
// CfOpenBeneath opens a path relative to the card folder's descriptor with
// the kernel's RESOLVE_BENEATH (openat2): symbolic links inside the card are
// followed while they stay inside; one that leads out (relatively, or by an
// absolute target) fails with EXDEV. Where the kernel has no openat2 (or a
// sandbox refuses it), every part is opened without following links, so
// that any symbolic link fails (ELOOP or ENOTDIR).
//
// Threads: any task; the functions keep no state beyond the one-time probe
// for openat2 and the tests' switch.
#ifndef WIQ_CFCARDPATH_H
#define WIQ_CFCARDPATH_H

#include <sys/types.h>

#include <string>
#include <vector>

// The parts of a card name, or false when the name is refused. An empty
// vector is the card's own folder.
bool CfMapCardName(const char* pName, std::vector<std::string>* pParts);
// The parts as a host path relative to the card folder ("." for none).
std::string CfJoinParts(const std::vector<std::string>& parts, size_t nCount);

// open(2) of relative beneath nCardFd; -1 with errno on failure. mode is
// used only with O_CREAT.
int CfOpenBeneath(int nCardFd, const std::string& relative, int nFlags, mode_t mode);

// For tests: false makes CfOpenBeneath use the walk without openat2, as on
// a kernel that lacks it; true (the default) uses openat2 where it exists.
void CfUseKernelBeneath(bool bKernel);

#endif
