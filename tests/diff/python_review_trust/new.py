"""A small HTTP client, as a formatter writes it."""
import ssl


class Transport:
    def send(
        self,
        request,
        timeout=None,
    ):
        """Send a request.

        :param request: the prepared request
        :param timeout: seconds to wait
        """
        context = ssl.create_default_context()
        return self._open(request, context, timeout)

    def connect(
        self,
        host: str,
    ):
        return (host, 443)


class Space:
    def sample_space(self):
        raise NotImplementedError

    def has_events(self):
        raise NotImplementedError

    def close(self):
        pass


def area(width, height):
    return width * height
