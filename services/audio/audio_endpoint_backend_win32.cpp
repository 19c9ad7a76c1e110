// The Win32 endpoint backend: Core Audio render and capture endpoints as the library's drivers.
//
// Each stream runs on a thread of its own, which joins the multithreaded COM apartment, opens the
// endpoint in shared, event-driven mode and moves one device period at a time between the device
// and the library. The library's rate is asked for with the system's own rate conversion; the
// device's channel count and sample format (32-bit float or 16-bit PCM, whichever its mix format
// is) are kept and converted here, since shared mode takes only the mix format's layout.
//
// A further thread keeps the apartment alive for the backend's life and holds the device
// notification registration: any change of the endpoint list, and a stream losing its device,
// raise the flag TakeDeviceChange answers.
//
// A machine without endpoints (Wine without a sound driver answers "not found" for every one) gives
// empty lists, and every start fails cleanly with nothing left running.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/audio/audio_library_parts.h"

namespace {

const CLSID kDeviceEnumeratorClass = {
    0xbcde0395, 0xe52f, 0x467c, {0x8e, 0x3d, 0xc4, 0x57, 0x92, 0x91, 0x69, 0x2e}};
const PROPERTYKEY kFriendlyNameKey = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};
// The sub-formats of an extensible format share these last twelve bytes; the first word is the
// plain format tag.
const GUID kSubFormatBase = {0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// A held COM interface, released when it goes.
template <class T> class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T** Out() {
        Reset();
        return &p_;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* operator->() const { return p_; }
    T* Get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void Reset() {
        if (p_)
            p_->Release();
        p_ = nullptr;
    }

private:
    T* p_ = nullptr;
};

// The calling thread in the multithreaded apartment for as long as the scope lasts.
class ComScope {
public:
    ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(result_))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT result_;
};

bool CreateEnumerator(ComRef<IMMDeviceEnumerator>& enumerator) {
    return SUCCEEDED(CoCreateInstance(kDeviceEnumeratorClass, nullptr, CLSCTX_ALL,
                                      __uuidof(IMMDeviceEnumerator), enumerator.OutVoid()));
}

std::string Utf8(const wchar_t* text) {
    if (!text)
        return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1)
        return std::string();
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], size, nullptr, nullptr);
    out.resize(static_cast<size_t>(size - 1));
    return out;
}

// The device side of a stream: how its samples are laid out.
struct DeviceFormat {
    int32_t channels = 0;
    uint32_t rate = 0;
    bool isFloat = false; // else 16-bit PCM
};

// The mix format's layout, when it is one the backend converts to and from.
bool ReadDeviceFormat(const WAVEFORMATEX* format, DeviceFormat& out) {
    if (!format || format->nChannels == 0)
        return false;
    WORD tag = format->wFormatTag;
    if (tag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
        const GUID& sub = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format)->SubFormat;
        if (sub.Data2 != kSubFormatBase.Data2 || sub.Data3 != kSubFormatBase.Data3 ||
            std::memcmp(sub.Data4, kSubFormatBase.Data4, sizeof(sub.Data4)) != 0)
            return false;
        tag = static_cast<WORD>(sub.Data1);
    }
    if (tag == WAVE_FORMAT_IEEE_FLOAT && format->wBitsPerSample == 32)
        out.isFloat = true;
    else if (tag == WAVE_FORMAT_PCM && format->wBitsPerSample == 16)
        out.isFloat = false;
    else
        return false;
    out.channels = format->nChannels;
    out.rate = format->nSamplesPerSec;
    return true;
}

int32_t SpeakerModeOfChannels(int32_t channels) {
    switch (channels) {
    case 1:
        return kAudioSpeakerModeMono;
    case 4:
        return kAudioSpeakerModeQuad;
    case 5:
        return kAudioSpeakerModeSurround;
    case 6:
        return kAudioSpeakerMode5Point1;
    case 7:
        return kAudioSpeakerMode6Point1;
    case 8:
        return kAudioSpeakerMode7Point1;
    default:
        return kAudioSpeakerModeStereo;
    }
}

// One device frame from one library frame, or the reverse: equal channels copy, one channel
// spreads to (or is the mean of) the first two, otherwise the channels both have are copied and the
// rest are silent.
void ConvertFrame(const float* from, int32_t fromChannels, float* to, int32_t toChannels) {
    if (fromChannels == toChannels) {
        std::copy(from, from + fromChannels, to);
        return;
    }
    std::fill(to, to + toChannels, 0.0f);
    if (fromChannels == 1) {
        for (int32_t c = 0; c < std::min(toChannels, 2); ++c)
            to[c] = from[0];
    } else if (toChannels == 1) {
        to[0] = 0.5f * (from[0] + from[1]);
    } else {
        std::copy(from, from + std::min(fromChannels, toChannels), to);
    }
}

int16_t ToPcm16(float value) {
    const float scaled = std::min(std::max(value, -1.0f), 1.0f) * 32767.0f;
    return static_cast<int16_t>(std::lround(scaled));
}

// The device notifications: every one that can change what the library would choose raises the
// flag.
class DeviceWatcher final : public IMMNotificationClient {
public:
    explicit DeviceWatcher(std::atomic<bool>& changed) : changed_(changed) {}

    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(IMMNotificationClient)) {
            *out = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return Raise(); }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return Raise(); }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return Raise(); }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override { return Raise(); }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    HRESULT Raise() {
        changed_ = true;
        return S_OK;
    }

    std::atomic<bool>& changed_;
    std::atomic<ULONG> references_{1};
};

// What a stream moves: library frames to the device (render) or device frames to the library
// (capture).
struct StreamRequest {
    std::wstring id;
    bool capture = false;
    uint32_t rate = 48000;
    int32_t channels = 2;
    AudioRenderFunction render = nullptr;
    AudioCaptureFunction captureFunction = nullptr;
    void* user = nullptr;
};

// One open endpoint on its own thread. Start answers once the device runs, or failed and nothing is
// left running.
class EndpointStream {
public:
    EndpointStream(StreamRequest request, std::atomic<bool>& deviceChanged)
        : request_(std::move(request)), deviceChanged_(deviceChanged),
          stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~EndpointStream() {
        Stop();
        if (stop_)
            CloseHandle(stop_);
    }
    EndpointStream(const EndpointStream&) = delete;
    EndpointStream& operator=(const EndpointStream&) = delete;

    bool Start() {
        if (!stop_)
            return false;
        std::promise<bool> started;
        std::future<bool> answer = started.get_future();
        // The promise moves into the thread, which may still be finishing with it when the answer arrives.
        thread_ = std::thread([this, started = std::move(started)]() mutable { Run(started); });
        if (answer.get())
            return true;
        thread_.join();
        return false;
    }

    void Stop() {
        if (!thread_.joinable())
            return;
        SetEvent(stop_);
        thread_.join();
    }

private:
    void Run(std::promise<bool>& started) {
        ComScope com;
        HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const bool open = ready && Open(ready);
        started.set_value(open);
        if (open)
            Pump(ready);
        if (client_)
            client_->Stop();
        render_.Reset();
        capture_.Reset();
        client_.Reset();
        if (ready)
            CloseHandle(ready);
    }

    bool Open(HANDLE ready) {
        ComRef<IMMDeviceEnumerator> enumerator;
        ComRef<IMMDevice> device;
        if (!CreateEnumerator(enumerator) || FAILED(enumerator->GetDevice(request_.id.c_str(), device.Out())))
            return false;
        if (FAILED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client_.OutVoid())))
            return false;
        WAVEFORMATEX* mix = nullptr;
        if (FAILED(client_->GetMixFormat(&mix)))
            return false;
        bool open = ReadDeviceFormat(mix, device_);
        if (open) {
            // The mix format's layout at the library's rate, converted by the system.
            mix->nSamplesPerSec = request_.rate;
            mix->nAvgBytesPerSec = request_.rate * mix->nBlockAlign;
            const REFERENCE_TIME period = 200000; // 20 ms, in 100 ns units
            const DWORD flags = AUDCLNT_STREAMFLAGS_EVENTCALLBACK | AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM |
                                AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY;
            open = SUCCEEDED(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, flags, period, 0, mix, nullptr)) &&
                   SUCCEEDED(client_->SetEventHandle(ready)) &&
                   SUCCEEDED(client_->GetBufferSize(&bufferFrames_));
            blockAlign_ = mix->nBlockAlign;
        }
        CoTaskMemFree(mix);
        if (!open)
            return false;
        if (request_.capture)
            open = SUCCEEDED(client_->GetService(__uuidof(IAudioCaptureClient), capture_.OutVoid()));
        else
            open = SUCCEEDED(client_->GetService(__uuidof(IAudioRenderClient), render_.OutVoid())) &&
                   FillSilence();
        return open && SUCCEEDED(client_->Start());
    }

    void Pump(HANDLE ready) {
        const HANDLE waits[2] = {stop_, ready};
        for (;;) {
            const DWORD woken = WaitForMultipleObjects(2, waits, FALSE, 500);
            if (woken == WAIT_OBJECT_0)
                return;
            if (woken == WAIT_OBJECT_0 + 1 && !(request_.capture ? Drain() : Fill())) {
                // The device went away or broke: the library hears of it and chooses again.
                deviceChanged_ = true;
                return;
            }
        }
    }

    // The first period goes out silent: the caller may be holding the lock the render function takes
    // while it waits for the start.
    bool FillSilence() {
        BYTE* data = nullptr;
        return SUCCEEDED(render_->GetBuffer(bufferFrames_, &data)) &&
               SUCCEEDED(render_->ReleaseBuffer(bufferFrames_, AUDCLNT_BUFFERFLAGS_SILENT));
    }

    // Render: whatever room the device buffer has, from the library.
    bool Fill() {
        UINT32 padding = 0;
        if (FAILED(client_->GetCurrentPadding(&padding)))
            return false;
        const UINT32 frames = bufferFrames_ - std::min(padding, bufferFrames_);
        if (frames == 0)
            return true;
        BYTE* data = nullptr;
        if (FAILED(render_->GetBuffer(frames, &data)))
            return false;
        library_.assign(static_cast<size_t>(frames) * request_.channels, 0.0f);
        request_.render(request_.user, library_.data(), frames, request_.channels);
        float frame[8];
        for (UINT32 f = 0; f < frames; ++f) {
            const int32_t channels = std::min(device_.channels, 8);
            ConvertFrame(&library_[static_cast<size_t>(f) * request_.channels], request_.channels, frame,
                         channels);
            BYTE* at = data + static_cast<size_t>(f) * blockAlign_;
            for (int32_t c = 0; c < device_.channels; ++c) {
                const float value = c < channels ? frame[c] : 0.0f;
                if (device_.isFloat) {
                    reinterpret_cast<float*>(at)[c] = value;
                } else {
                    reinterpret_cast<int16_t*>(at)[c] = ToPcm16(value);
                }
            }
        }
        return SUCCEEDED(render_->ReleaseBuffer(frames, 0));
    }

    // Capture: every packet the device holds, to the library.
    bool Drain() {
        for (;;) {
            UINT32 packet = 0;
            if (FAILED(capture_->GetNextPacketSize(&packet)))
                return false;
            if (packet == 0)
                return true;
            BYTE* data = nullptr;
            UINT32 frames = 0;
            DWORD flags = 0;
            if (FAILED(capture_->GetBuffer(&data, &frames, &flags, nullptr, nullptr)))
                return false;
            library_.assign(static_cast<size_t>(frames) * request_.channels, 0.0f);
            float frame[8];
            const int32_t channels = std::min(device_.channels, 8);
            for (UINT32 f = 0; f < frames && !(flags & AUDCLNT_BUFFERFLAGS_SILENT); ++f) {
                const BYTE* at = data + static_cast<size_t>(f) * blockAlign_;
                for (int32_t c = 0; c < channels; ++c)
                    frame[c] = device_.isFloat ? reinterpret_cast<const float*>(at)[c]
                                               : reinterpret_cast<const int16_t*>(at)[c] * (1.0f / 32768.0f);
                ConvertFrame(frame, channels, &library_[static_cast<size_t>(f) * request_.channels],
                             request_.channels);
            }
            request_.captureFunction(request_.user, library_.data(), frames, request_.channels);
            if (FAILED(capture_->ReleaseBuffer(frames)))
                return false;
        }
    }

    StreamRequest request_;
    std::atomic<bool>& deviceChanged_;
    HANDLE stop_;
    std::thread thread_;
    // Used only on the stream's thread.
    ComRef<IAudioClient> client_;
    ComRef<IAudioRenderClient> render_;
    ComRef<IAudioCaptureClient> capture_;
    DeviceFormat device_;
    UINT32 bufferFrames_ = 0;
    size_t blockAlign_ = 0;
    std::vector<float> library_;
};

// An endpoint as listed, with the id the device is opened by.
struct ListedEndpoint {
    AudioEndpoint endpoint;
    std::wstring id;
};

std::vector<ListedEndpoint> ListEndpoints(EDataFlow flow) {
    ComScope com;
    std::vector<ListedEndpoint> out;
    ComRef<IMMDeviceEnumerator> enumerator;
    ComRef<IMMDeviceCollection> devices;
    UINT count = 0;
    if (!CreateEnumerator(enumerator) ||
        FAILED(enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, devices.Out())) ||
        FAILED(devices->GetCount(&count)))
        return out;
    for (UINT i = 0; i < count; ++i) {
        ComRef<IMMDevice> device;
        LPWSTR id = nullptr;
        if (FAILED(devices->Item(i, device.Out())) || FAILED(device->GetId(&id)))
            continue;
        ListedEndpoint listed;
        listed.id = id;
        listed.endpoint.id = Utf8(id);
        CoTaskMemFree(id);
        ComRef<IPropertyStore> properties;
        if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, properties.Out()))) {
            PROPVARIANT name;
            PropVariantInit(&name);
            if (SUCCEEDED(properties->GetValue(kFriendlyNameKey, &name)) && name.vt == VT_LPWSTR)
                listed.endpoint.name = Utf8(name.pwszVal);
            PropVariantClear(&name);
        }
        if (listed.endpoint.name.empty())
            listed.endpoint.name = listed.endpoint.id;
        ComRef<IAudioClient> client;
        WAVEFORMATEX* mix = nullptr;
        DeviceFormat format;
        if (SUCCEEDED(device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, client.OutVoid())) &&
            SUCCEEDED(client->GetMixFormat(&mix)) && ReadDeviceFormat(mix, format)) {
            listed.endpoint.caps = kAudioCapsFormatPcm16 | kAudioCapsFormatFloat |
                                   (format.channels > 2 ? kAudioCapsMultichannel : 0);
            listed.endpoint.speakerMode = SpeakerModeOfChannels(format.channels);
            listed.endpoint.maxFrequency = static_cast<int32_t>(std::max<uint32_t>(format.rate, 48000));
        }
        CoTaskMemFree(mix);
        out.push_back(std::move(listed));
    }
    return out;
}

class Win32EndpointBackend final : public AudioEndpointBackend {
public:
    Win32EndpointBackend() : quit_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~Win32EndpointBackend() override {
        StopRender();
        {
            std::lock_guard<std::mutex> hold(mutex_);
            captures_.clear();
        }
        if (watcher_.joinable()) {
            SetEvent(quit_);
            watcher_.join();
        }
        if (quit_)
            CloseHandle(quit_);
    }

    // Starts the watching thread; false when Core Audio is not there at all.
    bool Watch() {
        if (!quit_)
            return false;
        std::promise<bool> started;
        std::future<bool> answer = started.get_future();
        watcher_ = std::thread([this, started = std::move(started)]() mutable {
            ComScope com;
            ComRef<IMMDeviceEnumerator> enumerator;
            if (!CreateEnumerator(enumerator)) {
                started.set_value(false);
                return;
            }
            DeviceWatcher* watcher = new DeviceWatcher(deviceChanged_);
            const bool registered = SUCCEEDED(enumerator->RegisterEndpointNotificationCallback(watcher));
            started.set_value(true);
            WaitForSingleObject(quit_, INFINITE);
            if (registered)
                enumerator->UnregisterEndpointNotificationCallback(watcher);
            watcher->Release();
        });
        if (answer.get())
            return true;
        watcher_.join();
        return false;
    }

    std::vector<AudioEndpoint> RenderEndpoints() override { return List(eRender, render_); }
    std::vector<AudioEndpoint> CaptureEndpoints() override { return List(eCapture, capture_); }

    AudioResult StartRender(int32_t endpoint, uint32_t sampleRate, int32_t channels,
                            AudioRenderFunction render, void* user) override {
        StopRender();
        StreamRequest request;
        if (!Request(eRender, render_, endpoint, sampleRate, channels, request) || !render)
            return kAudioErrOutputInit;
        request.render = render;
        request.user = user;
        std::unique_ptr<EndpointStream> stream = std::make_unique<EndpointStream>(request, deviceChanged_);
        // The caller reports a device that fails, once, and goes on without it.
        if (!stream->Start())
            return kAudioErrOutputInit;
        std::lock_guard<std::mutex> hold(mutex_);
        rendering_ = std::move(stream);
        return kAudioOk;
    }

    void StopRender() override {
        std::unique_ptr<EndpointStream> stream;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            stream = std::move(rendering_);
        }
        // Joined outside the mutex: the stream's last render call may be waiting on the library.
        stream.reset();
    }

    AudioResult StartCapture(int32_t endpoint, uint32_t sampleRate, int32_t channels,
                             AudioCaptureFunction capture, void* user) override {
        StopCapture(endpoint);
        StreamRequest request;
        if (!Request(eCapture, capture_, endpoint, sampleRate, channels, request) || !capture)
            return kAudioErrRecord;
        request.capture = true;
        request.captureFunction = capture;
        request.user = user;
        std::unique_ptr<EndpointStream> stream = std::make_unique<EndpointStream>(request, deviceChanged_);
        if (!stream->Start())
            return kAudioErrRecord;
        std::lock_guard<std::mutex> hold(mutex_);
        captures_[endpoint] = std::move(stream);
        return kAudioOk;
    }

    void StopCapture(int32_t endpoint) override {
        std::unique_ptr<EndpointStream> stream;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            auto found = captures_.find(endpoint);
            if (found == captures_.end())
                return;
            stream = std::move(found->second);
            captures_.erase(found);
        }
        stream.reset();
    }

    bool TakeDeviceChange() override { return deviceChanged_.exchange(false); }

private:
    std::vector<AudioEndpoint> List(EDataFlow flow, std::vector<ListedEndpoint>& kept) {
        std::vector<ListedEndpoint> listed = ListEndpoints(flow);
        std::vector<AudioEndpoint> out;
        for (const ListedEndpoint& entry : listed)
            out.push_back(entry.endpoint);
        std::lock_guard<std::mutex> hold(mutex_);
        kept = std::move(listed);
        listedOnce_[flow == eCapture] = true;
        return out;
    }

    // The stream request for an endpoint of the last listing (listing first when there was none).
    bool Request(EDataFlow flow, std::vector<ListedEndpoint>& kept, int32_t endpoint, uint32_t sampleRate,
                 int32_t channels, StreamRequest& request) {
        bool listed;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            listed = listedOnce_[flow == eCapture];
        }
        if (!listed)
            List(flow, kept);
        std::lock_guard<std::mutex> hold(mutex_);
        if (endpoint < 0 || static_cast<size_t>(endpoint) >= kept.size() || sampleRate == 0 || channels <= 0)
            return false;
        request.id = kept[static_cast<size_t>(endpoint)].id;
        request.rate = sampleRate;
        request.channels = channels;
        return true;
    }

    HANDLE quit_;
    std::thread watcher_;
    std::atomic<bool> deviceChanged_{false};
    std::mutex mutex_;
    std::vector<ListedEndpoint> render_;
    std::vector<ListedEndpoint> capture_;
    bool listedOnce_[2] = {false, false};
    std::unique_ptr<EndpointStream> rendering_;
    std::map<int32_t, std::unique_ptr<EndpointStream>> captures_;
};

} // namespace

std::unique_ptr<AudioEndpointBackend> CreateAudioEndpointBackend() {
    std::unique_ptr<Win32EndpointBackend> backend = std::make_unique<Win32EndpointBackend>();
    if (!backend->Watch())
        return nullptr;
    return backend;
}
