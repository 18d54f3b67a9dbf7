#include "app/window/window_words.h"

#include <array>
#include <string_view>
#include <utility>

namespace bridge {

namespace {

// Each language's texts, in the order of WindowText.
constexpr size_t text_count = 12;
using Texts = std::array<std::string_view, text_count>;

const std::array<std::pair<std::string_view, Texts>, 9> languages = {{
    {"en",
     {"Startup Error",
      "The web view component could not be loaded. Please install WebKitGTK 4.1 "
      "(libwebkit2gtk-4.1) and the HTTP client libcurl, then start the program again.",
      "The Microsoft Edge WebView2 Runtime is needed to show this window, and it could not be "
      "found or loaded. Windows 10 and 11 usually have it; it can be installed free of charge from "
      "Microsoft: https://developer.microsoft.com/microsoft-edge/webview2/ (the \"Evergreen "
      "Bootstrapper\"). Then start the program again.",
      "HTML UI file not found:\n{page}\nPlease make sure '{file}' is packaged with the executable.",
      "An installation or removal is still running. Cancel it and close the window? What it has "
      "not yet changed keeps its previous files.",
      "Cancel and close", "Keep working", "Close",
      "The installation has finished. Close the window?",
      "The removal has finished. Close the window?", "The rollback has finished. Close the window?",
      "The repair has finished. Close the window?"}},
    {"de",
     {"Fehler beim Start",
      "Die Web-Ansicht konnte nicht geladen werden. Bitte installieren Sie WebKitGTK 4.1 "
      "(libwebkit2gtk-4.1) und den HTTP-Client libcurl und starten Sie das Programm dann erneut.",
      "Für dieses Fenster wird die Microsoft Edge WebView2 Runtime benötigt, die nicht gefunden "
      "oder geladen werden konnte. Windows 10 und 11 haben sie meist; sie kann kostenlos bei "
      "Microsoft installiert werden: https://developer.microsoft.com/microsoft-edge/webview2/ (der "
      "„Evergreen Bootstrapper“). Starten Sie das Programm dann erneut.",
      "Die HTML-Datei der Oberfläche wurde nicht gefunden:\n{page}\nStellen Sie sicher, dass "
      "„{file}“ mit dem Programm ausgeliefert wird.",
      "Eine Installation oder Deinstallation läuft noch. Abbrechen und das Fenster schließen? Was "
      "sie noch nicht geändert hat, behält seine bisherigen Dateien.",
      "Abbrechen und schließen", "Weiterarbeiten", "Schließen",
      "Die Installation ist abgeschlossen. Das Fenster schließen?",
      "Die Deinstallation ist abgeschlossen. Das Fenster schließen?",
      "Das Zurücksetzen ist abgeschlossen. Das Fenster schließen?",
      "Die Reparatur ist abgeschlossen. Das Fenster schließen?"}},
    {"fr",
     {"Erreur au démarrage",
      "Le composant d’affichage web n’a pas pu être chargé. Installez WebKitGTK 4.1 "
      "(libwebkit2gtk-4.1) et le client HTTP libcurl, puis relancez le programme.",
      "Microsoft Edge WebView2 Runtime est nécessaire pour afficher cette fenêtre, et il est "
      "introuvable ou n’a pas pu être chargé. Windows 10 et 11 l’ont en général ; il s’installe "
      "gratuitement depuis Microsoft : https://developer.microsoft.com/microsoft-edge/webview2/ "
      "(le « Evergreen Bootstrapper »). Relancez ensuite le programme.",
      "Fichier HTML de l’interface introuvable :\n{page}\nVérifiez que « {file} » est livré avec "
      "le programme.",
      "Une installation ou une désinstallation est en cours. L’annuler et fermer la fenêtre ? Ce "
      "qu’elle n’a pas encore modifié garde ses fichiers précédents.",
      "Annuler et fermer", "Continuer", "Fermer",
      "L’installation est terminée. Fermer la fenêtre ?",
      "La désinstallation est terminée. Fermer la fenêtre ?",
      "Le retour en arrière est terminé. Fermer la fenêtre ?",
      "La réparation est terminée. Fermer la fenêtre ?"}},
    {"es",
     {"Error al iniciar",
      "No se pudo cargar el componente de vista web. Instale WebKitGTK 4.1 (libwebkit2gtk-4.1) y "
      "el cliente HTTP libcurl y vuelva a iniciar el programa.",
      "Para mostrar esta ventana se necesita Microsoft Edge WebView2 Runtime, que no se encontró o "
      "no se pudo cargar. Windows 10 y 11 suelen tenerlo; se puede instalar gratis desde "
      "Microsoft: https://developer.microsoft.com/microsoft-edge/webview2/ (el \"Evergreen "
      "Bootstrapper\"). Después vuelva a iniciar el programa.",
      "No se encontró el archivo HTML de la interfaz:\n{page}\nAsegúrese de que '{file}' se "
      "distribuye con el programa.",
      "Todavía hay una instalación o desinstalación en curso. ¿Cancelarla y cerrar la ventana? Lo "
      "que aún no haya cambiado conserva sus archivos anteriores.",
      "Cancelar y cerrar", "Seguir trabajando", "Cerrar",
      "La instalación ha terminado. ¿Cerrar la ventana?",
      "La desinstalación ha terminado. ¿Cerrar la ventana?",
      "La reversión ha terminado. ¿Cerrar la ventana?",
      "La reparación ha terminado. ¿Cerrar la ventana?"}},
    {"it",
     {"Errore di avvio",
      "Impossibile caricare il componente di visualizzazione web. Installa WebKitGTK 4.1 "
      "(libwebkit2gtk-4.1) e il client HTTP libcurl, poi avvia di nuovo il programma.",
      "Per mostrare questa finestra serve Microsoft Edge WebView2 Runtime, che non è stato trovato "
      "o non è stato possibile caricare. Windows 10 e 11 di solito lo includono; si può installare "
      "gratuitamente da Microsoft: https://developer.microsoft.com/microsoft-edge/webview2/ "
      "(l’\"Evergreen Bootstrapper\"). Poi avvia di nuovo il programma.",
      "File HTML dell’interfaccia non trovato:\n{page}\nAssicurati che '{file}' sia distribuito "
      "con il programma.",
      "Un’installazione o disinstallazione è ancora in corso. Annullarla e chiudere la finestra? "
      "Ciò che non ha ancora modificato conserva i file precedenti.",
      "Annulla e chiudi", "Continua a lavorare", "Chiudi",
      "L’installazione è terminata. Chiudere la finestra?",
      "La disinstallazione è terminata. Chiudere la finestra?",
      "Il ripristino è terminato. Chiudere la finestra?",
      "La riparazione è terminata. Chiudere la finestra?"}},
    {"pt-BR",
     {"Erro ao iniciar",
      "Não foi possível carregar o componente de exibição web. Instale o WebKitGTK 4.1 "
      "(libwebkit2gtk-4.1) e o cliente HTTP libcurl e inicie o programa novamente.",
      "O Microsoft Edge WebView2 Runtime é necessário para mostrar esta janela e não foi "
      "encontrado ou não pôde ser carregado. O Windows 10 e 11 costumam tê-lo; ele pode ser "
      "instalado gratuitamente pela Microsoft: "
      "https://developer.microsoft.com/microsoft-edge/webview2/ (o \"Evergreen Bootstrapper\"). "
      "Depois inicie o programa novamente.",
      "Arquivo HTML da interface não encontrado:\n{page}\nVerifique se '{file}' é distribuído com "
      "o programa.",
      "Uma instalação ou desinstalação ainda está em andamento. Cancelar e fechar a janela? O que "
      "ela ainda não alterou mantém os arquivos anteriores.",
      "Cancelar e fechar", "Continuar trabalhando", "Fechar",
      "A instalação terminou. Fechar a janela?", "A desinstalação terminou. Fechar a janela?",
      "A reversão terminou. Fechar a janela?", "O reparo terminou. Fechar a janela?"}},
    {"ja",
     {"起動エラー",
      "Web ビュー コンポーネントを読み込めませんでした。WebKitGTK 4.1 (libwebkit2gtk-4.1) と HTTP "
      "クライアント libcurl をインストールしてから、プログラムをもう一度起動してください。",
      "このウィンドウを表示するには Microsoft Edge WebView2 Runtime "
      "が必要ですが、見つからないか読み込めませんでした。通常、Windows 10 と 11 "
      "には含まれています。Microsoft から無料でインストールできます: "
      "https://developer.microsoft.com/microsoft-edge/webview2/ (\"Evergreen "
      "Bootstrapper\")。その後、プログラムをもう一度起動してください。",
      "UI の HTML ファイルが見つかりません:\n{page}\n'{file}' "
      "がプログラムと一緒に配布されていることを確認してください。",
      "インストールまたはアンインストールがまだ実行中です。キャンセルしてウィンドウを閉じますか? "
      "まだ変更されていないものは、元のファイルのままです。",
      "キャンセルして閉じる", "作業を続ける", "閉じる",
      "インストールが完了しました。ウィンドウを閉じますか?",
      "アンインストールが完了しました。ウィンドウを閉じますか?",
      "ロールバックが完了しました。ウィンドウを閉じますか?",
      "修復が完了しました。ウィンドウを閉じますか?"}},
    {"ko",
     {"시작 오류",
      "웹 보기 구성 요소를 불러올 수 없습니다. WebKitGTK 4.1(libwebkit2gtk-4.1)과 HTTP 클라이언트 "
      "libcurl을 설치한 다음 프로그램을 다시 시작하세요.",
      "이 창을 표시하려면 Microsoft Edge WebView2 Runtime이 필요하지만 찾거나 불러올 수 없습니다. "
      "Windows 10과 11에는 보통 포함되어 있으며, Microsoft에서 무료로 설치할 수 있습니다: "
      "https://developer.microsoft.com/microsoft-edge/webview2/(\"Evergreen Bootstrapper\"). 그런 "
      "다음 프로그램을 다시 시작하세요.",
      "UI HTML 파일을 찾을 수 없습니다:\n{page}\n'{file}'이(가) 프로그램과 함께 배포되었는지 "
      "확인하세요.",
      "설치 또는 제거가 아직 진행 중입니다. 취소하고 창을 닫을까요? 아직 변경하지 않은 항목은 기존 "
      "파일을 유지합니다.",
      "취소하고 닫기", "계속 작업", "닫기", "설치가 끝났습니다. 창을 닫을까요?",
      "제거가 끝났습니다. 창을 닫을까요?", "롤백이 끝났습니다. 창을 닫을까요?",
      "복구가 끝났습니다. 창을 닫을까요?"}},
    {"zh-Hans",
     {"启动错误",
      "无法加载网页视图组件。请安装 WebKitGTK 4.1（libwebkit2gtk-4.1）和 HTTP 客户端 "
      "libcurl，然后重新启动程序。",
      "显示此窗口需要 Microsoft Edge WebView2 Runtime，但找不到或无法加载它。Windows 10 和 11 "
      "通常已包含它；也可以从 Microsoft "
      "免费安装：https://developer.microsoft.com/microsoft-edge/webview2/（“Evergreen "
      "Bootstrapper”）。然后重新启动程序。",
      "找不到界面的 HTML 文件：\n{page}\n请确保“{file}”随程序一起提供。",
      "安装或卸载仍在进行中。要取消并关闭窗口吗？尚未更改的内容将保留原有文件。", "取消并关闭",
      "继续工作", "关闭", "安装已完成。要关闭窗口吗？", "卸载已完成。要关闭窗口吗？",
      "回滚已完成。要关闭窗口吗？", "修复已完成。要关闭窗口吗？"}},
}};

}  // namespace

std::string window_text(const std::string& language, WindowText text,
                        const std::vector<std::pair<std::string, std::string>>& values) {
    const Texts* texts = &languages[0].second;
    for (const auto& [name, table] : languages) {
        if (name == language) {
            texts = &table;
        }
    }
    std::string said((*texts)[static_cast<size_t>(text)]);
    for (const auto& [name, value] : values) {
        const std::string placeholder = "{" + name + "}";
        if (const size_t at = said.find(placeholder); at != std::string::npos) {
            said.replace(at, placeholder.size(), value);
        }
    }
    return said;
}

}  // namespace bridge
