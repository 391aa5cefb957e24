/*
 * Carries the two BIOS calls across D-Bus. On the client side OrvWmiProxy packs the register
 * inputs into a method call, checks the reply's shape and copies the results back through the
 * caller's pointers; its type information is answered locally, and Invoke ends in the same two
 * methods. On the server side OrvWmiStub unpacks the registers, calls the real object and replies
 * with its status followed by the outputs. RegisterOrvWmiMarshaler makes both available under the
 * identifier of IOrvWmi, and the two sides must agree on the signatures.
 */
#include "wmisvc/linux/OrvWmiMarshal.h"

#include <array>

#include "platform/com/linux/DbusComRuntime.h"
#include "wmisvc/IOrvWmi.h"

namespace orv {
namespace {

// The introspection text below spells this name out again; the two have to change together.
constexpr const char* kInterface = "org.orvkeycenter.OrvWmi";

class OrvWmiProxy final : public IOrvWmi, public RefCounted<OrvWmiProxy> {
 public:
  explicit OrvWmiProxy(std::shared_ptr<ComRemoteObject> remote) : remote_(std::move(remote)) {}

  HRESULT QueryInterface(const Guid& iid, void** object) override {
    if (!object) return E_POINTER;
    if (iid == IUnknown::kIid || iid == IDispatch::kIid || iid == IOrvWmi::kIid) {
      *object = static_cast<IOrvWmi*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return AddRefImpl(); }
  std::uint32_t Release() override { return ReleaseImpl(); }

  HRESULT GetTypeInfoCount(std::uint32_t& count) override {
    count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t index, ComPtr<ITypeInfo>& typeInfo) override {
    if (index != 0) return DISP_E_BADINDEX;
    typeInfo = MakeTypeInfo(OrvWmiInterfaceDescription());
    return S_OK;
  }
  HRESULT GetIDsOfNames(std::span<const std::string> names, std::span<DISPID> ids) override {
    return MakeTypeInfo(OrvWmiInterfaceDescription())->GetIDsOfNames(names, ids);
  }
  HRESULT Invoke(DISPID id, std::uint16_t flags, DispParams& params, Variant* result,
                 std::uint32_t* argError) override {
    // Dispatching on this proxy brings the call back to Int15 or NewInt15 below, so late-bound
    // callers take the same bus route.
    return InvokeOrvWmi(*this, id, flags, params, result, argError);
  }

  HRESULT Int15(DWORD* ax, DWORD* bx, DWORD* cx, DWORD* dx, DWORD* cflag) override {
    // The pointers are checked before anything is sent, as Call dereferences them without a test.
    if (!ax || !bx || !cx || !dx || !cflag) return E_POINTER;
    std::array<DWORD*, 4> in{ax, bx, cx, dx};
    std::array<DWORD*, 5> out{ax, bx, cx, dx, cflag};
    return Call("Int15", in, out);
  }
  HRESULT NewInt15(DWORD* ax, DWORD* bx, DWORD* cx, DWORD* dx, DWORD* si, DWORD* di,
                   DWORD* cflag) override {
    if (!ax || !bx || !cx || !dx || !si || !di || !cflag) return E_POINTER;
    std::array<DWORD*, 6> in{ax, bx, cx, dx, si, di};
    std::array<DWORD*, 7> out{ax, bx, cx, dx, si, di, cflag};
    return Call("NewInt15", in, out);
  }

 private:
  friend class RefCounted<OrvWmiProxy>;
  ~OrvWmiProxy() = default;

  HRESULT Call(const char* method, std::span<DWORD* const> in, std::span<DWORD* const> out) {
    QList<QVariant> args;
    // The explicit uint makes Qt send each register as D-Bus type u, which the stub's signature
    // check demands.
    for (DWORD* value : in) args << QVariant::fromValue<uint>(*value);
    const QDBusMessage reply = remote_->Call(kInterface, method, args);
    // An error reply carries no status or registers; it is turned into a result code and the
    // outputs stay untouched.
    if (reply.type() != QDBusMessage::ReplyMessage) return comdbus::HResultOf(reply);
    // One i for the status and one u per output: Int15 has five, giving "iuuuuu". The exact match
    // is what makes the indexes below valid.
    const QString expected = QStringLiteral("i") + QString(static_cast<int>(out.size()), 'u');
    if (reply.signature() != expected) return RPC_E_INVALID_DATA;
    const QList<QVariant> values = reply.arguments();
    const HRESULT status = values[0].toInt();
    // S_FALSE: no call was made and the outputs stay as the caller left them.
    // The carry flag is the last output, so it holds news only after S_OK;
    // the registers come back as the object left them (partly written on a
    // failure, unchanged otherwise).
    if (status == S_FALSE) return status;
    // For Int15 that is five values after S_OK and four after a failure, leaving *cflag alone.
    // values[0] is the status, so output i sits at i + 1.
    const std::size_t filled = status == S_OK ? out.size() : out.size() - 1;
    for (std::size_t i = 0; i < filled; ++i) {
      *out[i] = values[static_cast<int>(i) + 1].toUInt();
    }
    return status;
  }

  std::shared_ptr<ComRemoteObject> remote_;
};

class OrvWmiStub final : public ComStub {
 public:
  explicit OrvWmiStub(ComPtr<IOrvWmi> object) : object_(std::move(object)) {}

  std::string_view Interface() const override { return kInterface; }
  std::string_view Introspection() const override {
    return "<interface name=\"org.orvkeycenter.OrvWmi\">"
           "<method name=\"Int15\"><arg name=\"ax\" type=\"u\" direction=\"in\"/>"
           "<arg name=\"bx\" type=\"u\" direction=\"in\"/><arg name=\"cx\" type=\"u\" "
           "direction=\"in\"/><arg name=\"dx\" type=\"u\" direction=\"in\"/>"
           "<arg name=\"status\" type=\"i\" direction=\"out\"/>"
           "<arg type=\"u\" direction=\"out\"/><arg type=\"u\" direction=\"out\"/>"
           "<arg type=\"u\" direction=\"out\"/><arg type=\"u\" direction=\"out\"/>"
           "<arg name=\"cflag\" type=\"u\" direction=\"out\"/></method>"
           "<method name=\"NewInt15\"><arg name=\"ax\" type=\"u\" direction=\"in\"/>"
           "<arg name=\"bx\" type=\"u\" direction=\"in\"/><arg name=\"cx\" type=\"u\" "
           "direction=\"in\"/><arg name=\"dx\" type=\"u\" direction=\"in\"/>"
           "<arg name=\"si\" type=\"u\" direction=\"in\"/><arg name=\"di\" type=\"u\" "
           "direction=\"in\"/><arg name=\"status\" type=\"i\" direction=\"out\"/>"
           "<arg type=\"u\" direction=\"out\"/><arg type=\"u\" direction=\"out\"/>"
           "<arg type=\"u\" direction=\"out\"/><arg type=\"u\" direction=\"out\"/>"
           "<arg type=\"u\" direction=\"out\"/><arg type=\"u\" direction=\"out\"/>"
           "<arg name=\"cflag\" type=\"u\" direction=\"out\"/></method></interface>";
  }

  int Handle(sd_bus_message* call) override {
    // The null interface means that only the member name is compared. A result of zero or less is
    // no match.
    const bool six = sd_bus_message_is_method_call(call, nullptr, "NewInt15") > 0;
    if (!six && sd_bus_message_is_method_call(call, nullptr, "Int15") <= 0) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
    const char* signature = six ? "uuuuuu" : "uuuu";
    // Slot 6 is the carry flag for both methods; Int15 leaves slots 4 and 5 at zero and does not
    // send them. Starting at zero also gives the flag a defined value when the object does not
    // write it.
    std::array<DWORD, 7> r{};
    // The signature is tested first because reading alone would accept a call with extra arguments
    // at the end.
    if (!sd_bus_message_has_signature(call, signature) ||
        (six ? sd_bus_message_read(call, "uuuuuu", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5])
             : sd_bus_message_read(call, "uuuu", &r[0], &r[1], &r[2], &r[3])) < 0) {
      return sd_bus_reply_method_errorf(call, SD_BUS_ERROR_INVALID_ARGS, "%s takes (%s)",
                                        six ? "NewInt15" : "Int15", signature);
    }
    if (six) {
      const HRESULT hr = object_->NewInt15(&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6]);
      // A failing hr still goes out as a normal reply, so the client receives the registers with
      // it; bus errors are kept for unknown methods and wrong arguments.
      return sd_bus_reply_method_return(call, "iuuuuuuu", static_cast<std::int32_t>(hr), r[0], r[1],
                                        r[2], r[3], r[4], r[5], r[6]);
    }
    const HRESULT hr = object_->Int15(&r[0], &r[1], &r[2], &r[3], &r[6]);
    return sd_bus_reply_method_return(call, "iuuuuu", static_cast<std::int32_t>(hr), r[0], r[1],
                                      r[2], r[3], r[6]);
  }

 private:
  ComPtr<IOrvWmi> object_;
};

}  // namespace

void RegisterOrvWmiMarshaler() {
  ComMarshaler marshaler;
  marshaler.makeProxy = [](std::shared_ptr<ComRemoteObject> remote, void** object) {
    // Detach hands the proxy's reference to the caller, who has to release it.
    ComPtr<IOrvWmi> proxy = OrvWmiProxy::Create(std::move(remote));
    *object = proxy.Detach();
    return S_OK;
  };
  marshaler.makeStub = [](ComPtr<IUnknown> object) -> std::unique_ptr<ComStub> {
    ComPtr<IOrvWmi> wmi;
    if (Failed(QueryInterfaceAs(object.Get(), wmi))) return nullptr;
    return std::make_unique<OrvWmiStub>(std::move(wmi));
  };
  RegisterComMarshaler(IOrvWmi::kIid, std::move(marshaler));
}

}  // namespace orv
