#pragma once

#include "context/launcher.h"

namespace rz {

// Takes back an update that an earlier visit left half done: a power cut or a killed launcher
// between the walk's first step and the commit or the revert leaves the update's journal in the
// install root. Every entry it names goes back to the installed version's backup (files the
// installed version did not have go), the prepared version is cancelled as a failed replacement
// cancels it, the journal ends, and the log says "Atualização interrompida: versão anterior
// restaurada". A journal that says the commit had begun finishes the commit instead. Nothing
// happens without a journal. False when a file could not be put back: the journal stays for the
// next visit, and this one must not start another update over it. Never throws.
//
// The journal lies in the install root, but it is acted on only when it is one the launcher could
// have written: its backup folder is the one of its installed version, and every entry passes the
// install root's check. A journal that cannot be read, or that is not such a journal, is kept,
// moves nothing, and blocks updates for the visit (false), with the reason in the log.
bool RecuperarAtualizacaoInterrompida(Launcher& launcher) noexcept;

}  // namespace rz
