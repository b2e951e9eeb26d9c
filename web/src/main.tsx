import "./styles/global.css";
import { render } from "preact";
import { App } from "./views/app/App";
// Loaded with the start code so every page takes its language and follows the other windows.
import "./i18n";
import { startPage } from "./start/startPage";

void startPage(() => render(<App />, document.getElementById("app")!));
