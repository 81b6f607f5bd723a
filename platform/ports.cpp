// Message ports and messages. Every port's queue is guarded by one lock; a
// message that arrives signals the port's task on the port's bit.
#include <mutex>
#include <unordered_map>

#include "internal.h"
#include "never_destroyed.h"

namespace zb::platform {
namespace {

std::mutex g_queue_lock;

// mp_Flags bits.
constexpr uint8_t kOwnSignal = 1;  // the signal bit is the port's own
constexpr uint8_t kClosed = 2;     // an ended process's port: takes no messages

// Ended processes by their end notice, until the notice is taken or its
// message freed. Guarded by the queue lock, and entered in the same hold
// that queues the notice: taking the message is taking the notice.
// Never destroyed: a module left running may end while the process exits,
// and what it held stays reachable from here.
NeverDestroyed<std::unordered_map<const Message *, Task *>> g_unclaimed_ends;

// The ended process whose notice `message` is, now claimed; NULL when it is
// none. Called under the queue lock.
Task *claim_end(const Message *message)
{
    auto found = g_unclaimed_ends->find(message);
    if (found == g_unclaimed_ends->end())
        return nullptr;
    Task *ended = found->second;
    g_unclaimed_ends->erase(found);
    return ended;
}

Message *as_message(Node *node) { return reinterpret_cast<Message *>(node); }

bool queued(const MsgPort *port, const Node *node)
{
    for (const Node *at = port->mp_MsgHead; at; at = at->ln_Succ)
        if (at == node)
            return true;
    return false;
}

Message *make_message(const TagItem *tags)
{
    const TagItem *size = find_tag(tags, ASOMSG_Size);
    const TagItem *name = find_tag(tags, ASOMSG_Name);
    uintptr_t bytes = size ? size->ti_Data : sizeof(Message);
    if (bytes < sizeof(Message) || bytes > UINT16_MAX)
        return nullptr;
    auto *message = static_cast<Message *>(alloc_vec(static_cast<uint32_t>(bytes), MEMF_ANY));
    if (!message)
        return nullptr;
    *message = Message{};
    message->mn_Node.ln_Type = NT_MESSAGE;
    message->mn_Node.ln_Name = name ? reinterpret_cast<const char *>(name->ti_Data) : nullptr;
    message->mn_Length = static_cast<uint16_t>(bytes);
    return message;
}

void *AllocSysObjectTags(uint32_t type, ...)
{
    va_list pairs;
    va_start(pairs, type);
    std::vector<TagItem> tags = read_tags(va_arg(pairs, uint32_t), pairs);
    va_end(pairs);
    switch (type) {
    case ASOT_PORT: {
        const TagItem *bit = find_tag(tags.data(), ASOPORT_Signal);
        if (bit && bit->ti_Data >= 32)
            return nullptr;
        return make_port(current_task(), bit ? static_cast<int>(bit->ti_Data) : -1);
    }
    case ASOT_MESSAGE:
        return make_message(tags.data());
    default:
        return nullptr;
    }
}

void FreeSysObject(uint32_t type, void *object)
{
    if (!object)
        return;
    if (type == ASOT_PORT) {
        free_port(static_cast<MsgPort *>(object));
    } else if (type == ASOT_MESSAGE) {
        Task *ended;
        {
            std::lock_guard guard(g_queue_lock);  // not while it is being delivered
            ended = claim_end(static_cast<Message *>(object));
            free_vec(object);
        }
        if (ended)
            release_process(ended);
    }
}

void PutMsg(MsgPort *port, Message *message) { put_msg(port, message, NT_MESSAGE); }

Message *GetMsg(MsgPort *port)
{
    Node *head;
    Task *ended = nullptr;
    {
        std::lock_guard guard(g_queue_lock);
        head = port->mp_MsgHead;
        if (head) {
            port->mp_MsgHead = head->ln_Succ;
            if (!port->mp_MsgHead)
                port->mp_MsgTail = nullptr;
            head->ln_Succ = head->ln_Pred = nullptr;
            ended = claim_end(as_message(head));
        }
    }
    if (ended)
        release_process(ended);
    return as_message(head);
}

void ReplyMsg(Message *message)
{
    if (!message || !message->mn_ReplyPort)
        return;
    put_msg(message->mn_ReplyPort, message, NT_REPLYMSG);
}

Message *WaitPort(MsgPort *port)
{
    for (;;) {
        {
            std::lock_guard guard(g_queue_lock);
            if (port->mp_MsgHead)
                return as_message(port->mp_MsgHead);
        }
        wait_signals(1u << port->mp_SigBit);
    }
}

}  // namespace

MsgPort *make_port(Task *task, int signal_bit)
{
    auto *port = static_cast<MsgPort *>(alloc_vec(sizeof(MsgPort), MEMF_CLEAR));
    if (!port)
        return nullptr;
    if (signal_bit < 0) {
        signal_bit = alloc_signal(task, -1);
        if (signal_bit < 0) {
            free_vec(port);
            return nullptr;
        }
        port->mp_Flags = kOwnSignal;
    }
    port->mp_Node.ln_Type = NT_MSGPORT;
    port->mp_SigBit = static_cast<uint8_t>(signal_bit);
    port->mp_SigTask = task;
    return port;
}

void free_port(MsgPort *port)
{
    std::lock_guard guard(g_queue_lock);  // not while a message is being delivered to it
    if (port->mp_Flags & kOwnSignal)
        free_signal(__atomic_load_n(&port->mp_SigTask, __ATOMIC_ACQUIRE), static_cast<int8_t>(port->mp_SigBit));
    free_vec(port);
}

void close_port(MsgPort *port)
{
    std::lock_guard guard(g_queue_lock);
    port->mp_Flags |= kClosed;
    while (Node *node = port->mp_MsgHead) {
        port->mp_MsgHead = node->ln_Succ;
        node->ln_Succ = node->ln_Pred = nullptr;
    }
    port->mp_MsgTail = nullptr;
}

// Queues the message and signals the port's task. Everything the message
// says of itself (how it arrived, a death message's codes) is written under
// the queue lock, and nothing of the port or the message is read once the
// lock is released: the receiver may take the message and free both the
// moment it is queued. A closed port leaves the message untouched: false.
template <typename Mark>
bool deliver(MsgPort *port, Message *message, Mark mark)
{
    Task *task;
    uint32_t signal;
    {
        std::lock_guard guard(g_queue_lock);
        if (port->mp_Flags & kClosed)
            return false;
        mark();
        task = __atomic_load_n(&port->mp_SigTask, __ATOMIC_ACQUIRE);
        signal = 1u << port->mp_SigBit;
        Node *node = &message->mn_Node;
        // A process that ends straight after its reply sends the same message
        // again as its death message, maybe before the reply was taken:
        // linked twice, the queue would loop. It stays queued once.
        if (!queued(port, node)) {
            node->ln_Succ = nullptr;
            node->ln_Pred = port->mp_MsgTail;
            if (port->mp_MsgTail)
                port->mp_MsgTail->ln_Succ = node;
            else
                port->mp_MsgHead = node;
            port->mp_MsgTail = node;
        }
    }
    signal_task(task, signal);
    return true;
}

void put_msg(MsgPort *port, Message *message, uint8_t node_type)
{
    deliver(port, message, [&] { __atomic_store_n(&message->mn_Node.ln_Type, node_type, __ATOMIC_RELEASE); });
}

void send_death_message(DeathMessage *death, int32_t return_code, int32_t result2, Task *ended)
{
    MsgPort *port = death->dm_Msg.mn_ReplyPort;
    auto mark = [&] {
        (*g_unclaimed_ends)[&death->dm_Msg] = ended;
        death->dm_ReturnCode = return_code;
        death->dm_Result2 = result2;
        __atomic_store_n(&death->dm_Msg.mn_Node.ln_Type, uint8_t{NT_MESSAGE}, __ATOMIC_RELEASE);
    };
    if (!port || !deliver(port, &death->dm_Msg, mark))
        release_process(ended);  // nobody can take a notice that went nowhere
}

void install_ports(ExecIFace &exec)
{
    exec.AllocSysObjectTags = AllocSysObjectTags;
    exec.FreeSysObject = FreeSysObject;
    exec.PutMsg = PutMsg;
    exec.GetMsg = GetMsg;
    exec.ReplyMsg = ReplyMsg;
    exec.WaitPort = WaitPort;
}

}  // namespace zb::platform
