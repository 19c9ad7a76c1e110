#pragma once
// Doubly linked list whose links live inside the elements: no allocation to link or unlink.
// The head is a sentinel node, so an empty list points at itself.

struct IntrusiveListNode {
    IntrusiveListNode* prev = nullptr;
    IntrusiveListNode* next = nullptr;

    bool IsLinked() const { return next != nullptr; }
};

class IntrusiveList {
public:
    IntrusiveList() { head_.prev = head_.next = &head_; }
    IntrusiveList(const IntrusiveList&) = delete;
    IntrusiveList& operator=(const IntrusiveList&) = delete;

    bool IsEmpty() const { return head_.next == &head_; }
    IntrusiveListNode* First() const { return IsEmpty() ? nullptr : head_.next; }
    IntrusiveListNode* Last() const { return IsEmpty() ? nullptr : head_.prev; }
    // Neighbours of a linked node, null past either end.
    IntrusiveListNode* Next(const IntrusiveListNode* node) const {
        return node->next == &head_ ? nullptr : node->next;
    }
    IntrusiveListNode* Prev(const IntrusiveListNode* node) const {
        return node->prev == &head_ ? nullptr : node->prev;
    }

    void PushFront(IntrusiveListNode* node) { InsertAfter(&head_, node); }
    void PushBack(IntrusiveListNode* node) { InsertAfter(head_.prev, node); }

    // Links the node first, unlinking it from wherever it was.
    void MoveToFront(IntrusiveListNode* node) {
        if (node->IsLinked())
            Unlink(node);
        PushFront(node);
    }

    static void Unlink(IntrusiveListNode* node) {
        if (!node->IsLinked())
            return;
        node->prev->next = node->next;
        node->next->prev = node->prev;
        node->prev = node->next = nullptr;
    }

    // Unlinks every node, leaving the list empty.
    void Clear() {
        IntrusiveListNode* node = head_.next;
        while (node != &head_) {
            IntrusiveListNode* next = node->next;
            node->prev = node->next = nullptr;
            node = next;
        }
        head_.prev = head_.next = &head_;
    }

    template <typename Fn> void ForEach(Fn&& fn) const {
        for (IntrusiveListNode* node = head_.next; node != &head_;) {
            IntrusiveListNode* next = node->next; // the callback may unlink the node
            fn(node);
            node = next;
        }
    }

private:
    static void InsertAfter(IntrusiveListNode* where, IntrusiveListNode* node) {
        node->prev = where;
        node->next = where->next;
        where->next->prev = node;
        where->next = node;
    }

    IntrusiveListNode head_;
};
