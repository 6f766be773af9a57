// The program's manifest: in vesperon.exe's resources (RT_MANIFEST 1) and well-formed, with the
// elements written as they must be (read with MSXML), as the system reads it (an activation
// context made from that resource), and in force in this test program, which carries the
// program's resources: its list view is the common controls' of version 6.
#include "Win32GuiTestSupport.h"

#include "Win32Native.h"
#include "WindowsSupport.h"

#include <commctrl.h>
#include <msxml2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <memory>
#include <string>
#include <vector>

namespace gui_testing {
namespace {

const std::vector<std::wstring> kSupportedSystems = {
    L"{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
    L"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
    L"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
    L"{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
    L"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
};

// MSXML 3's document and its second interface (the one with queries); msxml2.h declares them,
// but no library of the cross-compiler defines them.
constexpr CLSID kDOMDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};
constexpr IID kIXMLDOMDocument2 = {
    0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};

// The program, beside this test program.
std::wstring ProgramPath() {
  wchar_t self[MAX_PATH] = {};
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path = self;
  return path.substr(0, path.find_last_of(L'\\') + 1) + L"vesperon.exe";
}

// The manifest's bytes from the program loaded as a data file; empty without one.
std::string ProgramManifest() {
  HMODULE program = ::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (program == nullptr) return {};
  std::string bytes;
  if (HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const auto* data = static_cast<const char*>(::LockResource(::LoadResource(program, found)));
    if (data != nullptr) bytes.assign(data, ::SizeofResource(program, found));
  }
  ::FreeLibrary(program);
  return bytes;
}

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](wchar_t c) { return std::towlower(c); });
  return text;
}

// The manifest as a document: parsed by MSXML, which refuses what is not well-formed, with its
// namespaces under short names for the queries.
class ManifestDocument {
public:
  explicit ManifestDocument(const std::string& bytes) {
    initialized_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    if (FAILED(::CoCreateInstance(kDOMDocument30, nullptr, CLSCTX_INPROC_SERVER, kIXMLDOMDocument2,
                                  reinterpret_cast<void**>(&document_))))
      return;
    document_->put_async(VARIANT_FALSE);
    const std::wstring text = win32::Utf16(bytes);
    BSTR xml = ::SysAllocString(text.c_str());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document_->loadXML(xml, &loaded);
    ::SysFreeString(xml);
    loaded_ = loaded == VARIANT_TRUE;
    SetProperty(L"SelectionLanguage", L"XPath");
    SetProperty(L"SelectionNamespaces",
                L"xmlns:a='urn:schemas-microsoft-com:asm.v1' "
                L"xmlns:v3='urn:schemas-microsoft-com:asm.v3' "
                L"xmlns:c='urn:schemas-microsoft-com:compatibility.v1' "
                L"xmlns:ws='http://schemas.microsoft.com/SMI/2005/WindowsSettings' "
                L"xmlns:ws16='http://schemas.microsoft.com/SMI/2016/WindowsSettings'");
  }
  ~ManifestDocument() {
    if (document_ != nullptr) document_->Release();
    if (initialized_) ::CoUninitialize();
  }
  ManifestDocument(const ManifestDocument&) = delete;
  ManifestDocument& operator=(const ManifestDocument&) = delete;

  bool Loaded() const { return loaded_; }

  // The texts of the nodes the path selects (an attribute's text is its value).
  std::vector<std::wstring> Select(const wchar_t* path) const {
    std::vector<std::wstring> texts;
    IXMLDOMNodeList* nodes = nullptr;
    BSTR query = ::SysAllocString(path);
    if (loaded_ && SUCCEEDED(document_->selectNodes(query, &nodes)) && nodes != nullptr) {
      IXMLDOMNode* node = nullptr;
      while (nodes->nextNode(&node) == S_OK && node != nullptr) {
        BSTR text = nullptr;
        node->get_text(&text);
        texts.emplace_back(text != nullptr ? text : L"");
        ::SysFreeString(text);
        node->Release();
      }
      nodes->Release();
    }
    ::SysFreeString(query);
    return texts;
  }

private:
  void SetProperty(const wchar_t* name, const wchar_t* value) {
    if (document_ == nullptr) return;
    BSTR property = ::SysAllocString(name);
    VARIANT v;
    ::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = ::SysAllocString(value);
    document_->setProperty(property, v);
    ::VariantClear(&v);
    ::SysFreeString(property);
  }

  bool initialized_ = false;
  IXMLDOMDocument2* document_ = nullptr;
  bool loaded_ = false;
};

using Texts = std::vector<std::wstring>;

TEST(ManifestTest, TheProgramCarriesAWellFormedManifestWithTheElementsItNeeds) {
  const std::string bytes = ProgramManifest();
  ASSERT_FALSE(bytes.empty()) << "RT_MANIFEST 1 in vesperon.exe";
  const ManifestDocument manifest(bytes);
  ASSERT_TRUE(manifest.Loaded()) << "well-formed XML";
  EXPECT_EQ(manifest.Select(L"/a:assembly/@manifestVersion"), Texts{L"1.0"});

  const wchar_t* controls =
      L"/a:assembly/a:dependency/a:dependentAssembly/a:assemblyIdentity"
      L"[@name='Microsoft.Windows.Common-Controls']";
  const auto attribute = [&](const wchar_t* name) {
    return manifest.Select((std::wstring(controls) + L"/@" + name).c_str());
  };
  EXPECT_EQ(attribute(L"version"), Texts{L"6.0.0.0"});
  EXPECT_EQ(attribute(L"type"), Texts{L"win32"});
  EXPECT_EQ(attribute(L"publicKeyToken"), Texts{L"6595b64144ccf1df"});
  EXPECT_EQ(attribute(L"processorArchitecture"), Texts{L"*"});

  const wchar_t* level =
      L"/a:assembly/v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel";
  EXPECT_EQ(manifest.Select((std::wstring(level) + L"/@level").c_str()), Texts{L"asInvoker"});
  EXPECT_EQ(manifest.Select((std::wstring(level) + L"/@uiAccess").c_str()), Texts{L"false"});

  EXPECT_EQ(manifest.Select(L"/a:assembly/c:compatibility/c:application/c:supportedOS/@Id"),
            kSupportedSystems);

  const wchar_t* settings = L"/a:assembly/v3:application/v3:windowsSettings";
  EXPECT_EQ(manifest.Select((std::wstring(settings) + L"/ws:dpiAware").c_str()), Texts{L"true"})
      << "system-aware";
  EXPECT_TRUE(manifest.Select((std::wstring(settings) + L"/ws16:dpiAwareness").c_str()).empty())
      << "no per-monitor awareness: the window does not follow WM_DPICHANGED";
}

// An activation context of the program's own manifest, as the system makes one at its start.
struct ProgramContext {
  ProgramContext() {
    const std::wstring path = ProgramPath();
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    handle = ::CreateActCtxW(&context);
  }
  ~ProgramContext() {
    if (handle != INVALID_HANDLE_VALUE) ::ReleaseActCtx(handle);
  }
  template <typename Info>
  bool Query(ULONG what, Info& info, void* subject = nullptr) const {
    SIZE_T size = 0;
    return ::QueryActCtxW(0, handle, subject, what, &info, sizeof info, &size) != FALSE;
  }
  std::vector<BYTE> QueryBytes(ULONG what, void* subject) const {
    SIZE_T size = 0;
    ::QueryActCtxW(0, handle, subject, what, nullptr, 0, &size);
    std::vector<BYTE> bytes(size);
    if (size == 0 || !::QueryActCtxW(0, handle, subject, what, bytes.data(), size, &size))
      bytes.clear();
    return bytes;
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
};

// The supported systems as the system hands them over: a count, then for each its identifier,
// its kind and the version it was tested with (the layout since Windows 10, and wine's; the
// Windows headers here have the older one without the last field).
struct CompatibilityElement {
  GUID id;
  ACTCTX_COMPATIBILITY_ELEMENT_TYPE type;
  ULONGLONG maxVersionTested;
};

std::wstring GuidText(const GUID& id) {
  wchar_t text[40] = {};
  ::StringFromGUID2(id, text, 40);
  return Lower(text);
}

TEST(ManifestTest, TheSystemReadsTheProgramsManifestAsWritten) {
  const ProgramContext context;
  ASSERT_NE(context.handle, INVALID_HANDLE_VALUE)
      << "the system's own reading: " << ::GetLastError();

  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION runLevel{};
  ASSERT_TRUE(context.Query(RunlevelInformationInActivationContext, runLevel));
  EXPECT_EQ(runLevel.RunLevel, ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(runLevel.UiAccess, 0u);

  const std::vector<BYTE> compatibility =
      context.QueryBytes(CompatibilityInformationInActivationContext, nullptr);
  ASSERT_GE(compatibility.size(), sizeof(ULONGLONG));
  const DWORD count = *reinterpret_cast<const DWORD*>(compatibility.data());
  ASSERT_EQ(compatibility.size(), sizeof(ULONGLONG) + count * sizeof(CompatibilityElement));
  const auto* elements = reinterpret_cast<const CompatibilityElement*>(compatibility.data() + 8);
  std::vector<std::wstring> systems;
  for (DWORD i = 0; i < count; ++i) {
    EXPECT_EQ(elements[i].type, ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS);
    systems.push_back(GuidText(elements[i].id));
  }
  EXPECT_EQ(systems, kSupportedSystems);

  wchar_t value[16] = {};
  SIZE_T written = 0;
  ASSERT_TRUE(::QueryActCtxSettingsW(0, context.handle,
                                     L"http://schemas.microsoft.com/SMI/2005/WindowsSettings",
                                     L"dpiAware", value, 16, &written));
  EXPECT_STREQ(value, L"true");

  // The common controls of version 6 are among the context's assemblies (the first is the
  // program's own).
  const std::vector<BYTE> detail =
      context.QueryBytes(ActivationContextDetailedInformation, nullptr);
  ASSERT_GE(detail.size(), sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION));
  const DWORD assemblyCount =
      reinterpret_cast<const ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detail.data())
          ->ulAssemblyCount;
  std::vector<std::wstring> assemblies;
  for (DWORD index = 1; index <= assemblyCount; ++index) {
    const std::vector<BYTE> bytes =
        context.QueryBytes(AssemblyDetailedInformationInActivationContext, &index);
    if (bytes.empty()) continue;
    const auto* assembly =
        reinterpret_cast<const ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(bytes.data());
    if (assembly->lpAssemblyEncodedAssemblyIdentity != nullptr)
      assemblies.emplace_back(Lower(assembly->lpAssemblyEncodedAssemblyIdentity));
  }
  EXPECT_TRUE(std::any_of(assemblies.begin(), assemblies.end(),
                          [](const std::wstring& identity) {
                            return identity.find(L"microsoft.windows.common-controls,") == 0 &&
                                   identity.find(L"version=\"6.0.") != std::wstring::npos;
                          }))
      << assemblies.size() << " assemblies";
}

// Whether this runs under wine (its ntdll says so).
bool UnderWine() {
  return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(ManifestTest, TheListViewIsTheCommonControlsOfVersion6) {
  TForm form(ProgramFormDescription());
  HWND view = NativeView(*form.ListView("lv_serv"));
  // The module of the list view's procedure is the comctl32 of the version 6 assembly, which
  // the manifest this program carries asks for.
  HMODULE module = nullptr;
  ASSERT_TRUE(::GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(::GetWindowLongPtrW(view, GWLP_WNDPROC)), &module));
  wchar_t path[MAX_PATH] = {};
  ASSERT_NE(::GetModuleFileNameW(module, path, MAX_PATH), 0u);
  EXPECT_NE(Lower(path).find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."),
            std::wstring::npos)
      << win32::Utf8(path);
  // Windows' list view of version 6 says 6. Wine 8 has one comctl32 for both versions, whose
  // views say 5 whichever folder it was loaded from.
  EXPECT_EQ(::SendMessageW(view, CCM_GETVERSION, 0, 0), UnderWine() ? 5 : 6);
}

}  // namespace
}  // namespace gui_testing
