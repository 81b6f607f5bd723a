// A module for the platform's own tests. Run by RunCommand it counts its
// runs in a global and returns the global's address, so that a test sees
// whether two loads share globals. Run as a process it takes one ProbeMessage,
// reports its stack size, sets its secondary result, replies and ends with
// the code it was given once told to end. Without dos.library it ends at
// once with kProbeNoDos, before it has taken any message.
#include <pthread.h>

#include <cstring>

#include "probe_message.h"

namespace {

int g_runs;

size_t own_stack_size()
{
    pthread_attr_t attributes;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &size);
        pthread_attr_destroy(&attributes);
    }
    return size;
}

}  // namespace

extern "C" [[gnu::visibility("default")]] intptr_t zb_module_entry(const char *arguments, int32_t length,
                                                                   ExecIFace *exec)
{
    if (length > 0 && strncmp(arguments, "count", static_cast<size_t>(length)) == 0) {
        ++g_runs;
        return reinterpret_cast<intptr_t>(&g_runs);
    }
    Library *library = exec->OpenLibrary("dos.library", 52);
    if (!library)
        return kProbeNoDos;
    auto *dos = reinterpret_cast<DOSIFace *>(exec->GetInterface(library, "main", 1, nullptr));
    MsgPort *port = dos->ProcessPort(exec->FindTask(nullptr));
    exec->WaitPort(port);
    auto *probe = reinterpret_cast<ProbeMessage *>(exec->GetMsg(port));
    probe->stack_size = own_stack_size();
    DosLock *marker = dos->Lock("marker.txt", SHARED_LOCK);
    probe->sees_marker = marker != nullptr;
    dos->UnLock(marker);
    dos->Open("no such file", MODE_OLDFILE);  // leaves its error as the secondary result
    int32_t exit_code = probe->exit_code;
    exec->ReplyMsg(&probe->death.dm_Msg);
    exec->Wait(kProbeEndSignal);
    exec->DropInterface(reinterpret_cast<Interface *>(dos));
    exec->CloseLibrary(library);
    return exit_code;
}
