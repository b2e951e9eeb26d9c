import { render } from "preact";
import { App, routeFromHash } from "./App";

// The route is taken once, at start; a later change of the fragment does not switch views.
render(<App route={routeFromHash(location.hash)} />, document.getElementById("app")!);
